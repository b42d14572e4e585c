// Adapters that let the rich-text editor's collaboration layer see a note
// session's document cache and network provider as providers of its own. They
// never connect or destroy what they wrap: the note session owns both.
import { registerProviderType, type UnifiedProvider } from '@platejs/yjs';
import type { IndexeddbPersistence } from 'y-indexeddb';
import type { Awareness } from 'y-protocols/awareness';
import type * as Y from 'yjs';
import type { DurableObjectProvider } from './provider';

export const CACHE_PROVIDER_TYPE = 'memoquay-idb';
export const CONTENT_PROVIDER_BASE_TYPE = 'memoquay-content';

interface AdapterProps<T> {
  options: T;
  awareness?: Awareness;
  doc?: Y.Doc;
  onConnect?: () => void;
  onDisconnect?: () => void;
  onSyncChange?: (isSynced: boolean) => void;
}

abstract class AdapterBase implements UnifiedProvider {
  abstract readonly type: string;
  isConnected = false;
  isSynced = false;
  protected readonly props: AdapterProps<unknown>;

  constructor(props: AdapterProps<unknown>) {
    this.props = props;
  }

  get awareness(): Awareness {
    return this.props.awareness as Awareness;
  }

  get document(): Y.Doc {
    return this.props.doc as Y.Doc;
  }

  abstract connect(): void;

  disconnect(): void {
    if (!this.isConnected) return;
    this.isConnected = false;
    this.setSynced(false);
    this.props.onDisconnect?.();
  }

  destroy(): void {
    this.disconnect();
  }

  protected markConnected(): void {
    this.isConnected = true;
    this.props.onConnect?.();
  }

  protected setSynced(synced: boolean): void {
    if (this.isSynced === synced) return;
    this.isSynced = synced;
    this.props.onSyncChange?.(synced);
  }
}

/** The device's document cache ("memoquay-idb"): synced once it has loaded. */
export class CacheProviderAdapter extends AdapterBase {
  readonly type = CACHE_PROVIDER_TYPE;
  readonly isLocalPersistence = true;
  private readonly persistence: IndexeddbPersistence;

  constructor(props: AdapterProps<{ persistence: IndexeddbPersistence }>) {
    super(props);
    this.persistence = props.options.persistence;
  }

  connect(): void {
    if (this.isConnected) return;
    this.markConnected();
    void this.persistence.whenSynced.then(() => {
      if (this.isConnected) this.setSynced(true);
    });
  }
}

/** The base of every network content provider: synced while what it wraps is. */
export abstract class ContentProviderAdapter extends AdapterBase {
  static readonly baseType = CONTENT_PROVIDER_BASE_TYPE;
}

/** The note socket's provider ("memoquay-do"). */
export class DurableObjectProviderAdapter extends ContentProviderAdapter {
  readonly type: string;
  private readonly provider: DurableObjectProvider;
  private unsubscribe: (() => void) | null = null;

  constructor(props: AdapterProps<{ provider: DurableObjectProvider }>) {
    super(props);
    this.provider = props.options.provider;
    this.type = this.provider.providerType;
  }

  connect(): void {
    if (this.isConnected) return;
    this.markConnected();
    if (this.provider.synced) this.setSynced(true);
    // Kept listening even when already synced: a dropped socket must show as unsynced.
    this.unsubscribe = this.provider.subscribeSynced((synced) => this.setSynced(synced));
  }

  disconnect(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
    super.disconnect();
  }
}

let registered = false;

/** Makes both adapters known to the collaboration layer (once per page). */
export function registerEditorProviders(): void {
  if (registered) return;
  registered = true;
  registerProviderType(CACHE_PROVIDER_TYPE, CacheProviderAdapter);
  registerProviderType('memoquay-do', DurableObjectProviderAdapter);
}

export interface EditorProviderConfig {
  type: string;
  options: { persistence: IndexeddbPersistence } | { provider: DurableObjectProvider };
}

/** The provider list of a text note's editor: the cache always, the network provider when there is one. */
export function editorProvidersFor(session: {
  persistence: IndexeddbPersistence;
  contentProvider?: DurableObjectProvider | null;
}): EditorProviderConfig[] {
  registerEditorProviders();
  const list: EditorProviderConfig[] = [{ type: CACHE_PROVIDER_TYPE, options: { persistence: session.persistence } }];
  const provider = session.contentProvider;
  if (provider) list.push({ type: provider.providerType, options: { provider } });
  return list;
}
