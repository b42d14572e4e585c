// Small browser facts and helpers the workspace views share.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { isMacPlatform } from './shortcuts';

const noSubscription = () => () => {};

/** Pre-rendered markup assumes a Mac. */
export function useIsMac(): boolean {
  return useSyncExternalStore(
    noSubscription,
    () => isMacPlatform(navigator.platform ?? '', navigator.userAgent ?? ''),
    () => true,
  );
}

export const COPY_RESET_MS = 1400;

/** Copies to the clipboard; `copied` stays true until `resetAfter` ms after the last copy. */
export function useCopy(resetAfter = COPY_RESET_MS) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const copy = useCallback((text: string) => {
    copyText(text);
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), resetAfter);
  }, [resetAfter]);
  return { copied, copy };
}

/** A refused clipboard write is ignored. */
export function copyText(text: string): void {
  try {
    void navigator.clipboard?.writeText(text).catch(() => {});
  } catch {
    // No clipboard here.
  }
}

/** True for wide windows (768 px and more); pre-rendered markup assumes wide. */
const WIDE_QUERY = '(min-width: 768px)';
const subscribeWide = (listener: () => void) => {
  const query = window.matchMedia(WIDE_QUERY);
  query.addEventListener('change', listener);
  return () => query.removeEventListener('change', listener);
};
export const useIsWide = () => useSyncExternalStore(subscribeWide, () => window.matchMedia(WIDE_QUERY).matches, () => true);

/** Whether a key event comes from a place where typing goes: a field or editable content. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA';
}
