// The site stack and the browser one browser-test file shares: started before
// its tests, stopped after them.
import { after, before } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { startSiteStack } from './site-stack.mjs';
import { signedInPerson } from './users.mjs';

/**
 * Registers the file's `before`/`after` hooks. `problems` collects the page
 * errors of everyone signed in through `person` (each returned with its email).
 */
export function browserStack(options) {
  const stack = {
    site: null,
    browser: null,
    problems: [],
    get url() {
      return stack.site.url;
    },
    person: async (email, name) => ({
      ...(await signedInPerson({ browser: stack.browser, siteUrl: stack.url, problems: stack.problems }, email, name)),
      email,
    }),
  };
  before(async () => {
    stack.site = await startSiteStack(options);
    stack.browser = await launchBrowser();
  });
  after(async () => {
    await stack.browser?.close();
    await stack.site?.stop();
  });
  return stack;
}
