// Test helpers shared by every end-to-end suite.
export { startStack, freePort, PROJECT_ID, ROOT } from '../../scripts/stack.mjs';
export { idTokenInPage, signedInPerson, signIn, signInThroughGooglePage } from './users.mjs';
export { launchBrowser, CHROMIUM_ARGS } from './browser.mjs';
export { serveSite as serveDirectory } from './site-server.mjs';
export { bundleFixture } from './fixtures.mjs';
export { startDesktop, makeHome, waitFor, DESKTOP_APP, DESKTOP_TEST_APP } from './desktop.mjs';
