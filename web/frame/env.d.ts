/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly SITE_PUBLIC_SERVICE_BASE_URL?: string;
  readonly SITE_PUBLIC_SHARE_ORIGIN?: string;
  readonly SITE_PUBLIC_FIREBASE_API_KEY?: string;
  readonly SITE_PUBLIC_FIREBASE_AUTH_DOMAIN?: string;
  readonly SITE_PUBLIC_FIREBASE_PROJECT_ID?: string;
  readonly SITE_PUBLIC_FIREBASE_STORAGE_BUCKET?: string;
  readonly SITE_PUBLIC_FIREBASE_MESSAGING_SENDER_ID?: string;
  readonly SITE_PUBLIC_FIREBASE_APP_ID?: string;
  readonly SITE_PUBLIC_FIREBASE_AUTH_EMULATOR_HOST?: string;
  /** The project's source repository, linked from the landing page; no link without it. */
  readonly SITE_PUBLIC_SOURCE_URL?: string;
  /** The AI providers' API addresses, when not their public ones. */
  readonly SITE_PUBLIC_ANTHROPIC_API_BASE?: string;
  readonly SITE_PUBLIC_OPENAI_API_BASE?: string;
  readonly SITE_PUBLIC_GEMINI_API_BASE?: string;
  /** The image service the AI providers' logos come from; none draws a letter. */
  readonly SITE_PUBLIC_LOGO_SERVICE_BASE?: string;
  /** Where `make package`'s packages and manifest.json are published (default: /downloads/ on this site). */
  readonly SITE_PUBLIC_DOWNLOADS_URL?: string;
  /** The PlantUML rendering service of code drawings; none turns PlantUML drawings off. */
  readonly SITE_PUBLIC_PLANTUML_URL?: string;
  /** The owner/name shown in the GitHub backup section. */
  readonly SITE_PUBLIC_GITHUB_BACKUP_REPO?: string;
}
