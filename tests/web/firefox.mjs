// Debian's Firefox ESR, headless, driven over WebDriver BiDi by puppeteer-core (pinned in
// package-lock.json beside this file; scripts/setup installs it with npm, no browser is
// downloaded), behind the same page interface as chromium.mjs's, so that one test runs in both.

import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { PageBase, ownedTempDir, removeOwnedDir } from './driver.mjs';

const firefoxPath = process.env.SQUALION_FIREFOX || '/usr/bin/firefox-esr';

/** puppeteer-core from tests/web/node_modules, or an error that says how to get it. */
async function puppeteer() {
  const here = path.dirname(new URL(import.meta.url).pathname);
  try {
    const require = createRequire(path.join(here, 'package.json'));
    return (await import(require.resolve('puppeteer-core'))).default;
  } catch (error) {
    throw new Error(`puppeteer-core is not installed in ${here} (scripts/setup installs it: npm ci there): ${error.message}`);
  }
}

export class Firefox {
  /** Starts the browser; throws when it cannot (a test that cannot start its browser fails).
      env: more of its environment (a private sound server's address); prefs: more preferences. */
  static async launch({ env = {}, prefs = {} } = {}) {
    if (!fs.existsSync(firefoxPath)) throw new Error(`no Firefox at ${firefoxPath} (scripts/setup installs firefox-esr)`);
    const profile = ownedTempDir('squalion-firefox-');
    const browser = await (await puppeteer()).launch({
      browser: 'firefox',
      executablePath: firefoxPath,
      protocol: 'webDriverBiDi',
      headless: true,
      userDataDir: profile,
      protocolTimeout: 300000,
      env: { ...process.env, ...env },
      // Nothing that talks to the network on its own.
      extraPrefsFirefox: {
        'app.update.enabled': false,
        'browser.safebrowsing.malware.enabled': false,
        'browser.safebrowsing.phishing.enabled': false,
        'datareporting.policy.dataSubmissionEnabled': false,
        'extensions.update.enabled': false,
        'network.captive-portal-service.enabled': false,
        'network.connectivity-service.enabled': false,
        'media.volume_scale': '0.0',
        ...prefs,
      },
    });
    return new Firefox(browser, profile);
  }

  constructor(browser, profile) {
    this.browser = browser;
    this.profile = profile;
    this.name = 'Firefox';
  }

  async newPage(width = 960, height = 1100) {
    const page = await this.browser.newPage();
    await page.setViewport({ width, height, deviceScaleFactor: 1 });
    return new FirefoxPage(this, page);
  }

  async close() {
    try {
      await this.browser.close();
    } catch {
      this.browser.process()?.kill('SIGKILL');
    }
    removeOwnedDir(this.profile);
  }
}

const modifierKeys = [[1, 'Alt'], [2, 'Control'], [4, 'Meta'], [8, 'Shift']];

export class FirefoxPage extends PageBase {
  constructor(browser, page) {
    super();
    this.browser = browser;
    this.page = page;
    this.problems = []; // console errors, exceptions, failed and outside requests
    this.origin = null;
    page.on('console', (m) => {
      if (m.type() === 'error' || m.type() === 'assert') this.problems.push(`console.${m.type()}: ${m.text()}`);
    });
    page.on('pageerror', (error) => this.problems.push(`exception: ${error.message || error}`));
    page.on('request', (r) => {
      const url = r.url();
      if (!/^(data|blob|about):/.test(url) && !(this.origin && url.startsWith(this.origin))) this.problems.push(`outside request: ${url}`);
    });
    page.on('requestfailed', (r) => this.problems.push(`failed request: ${r.url()} (${r.failure()?.errorText})`));
    page.on('response', (r) => {
      if (r.status() >= 400) this.problems.push(`failed request: ${r.url()} (${r.status()})`);
    });
  }

  async open(url) {
    this.origin = new URL(url).origin;
    await this.page.goto(url, { waitUntil: 'load', timeout: 30000 });
  }

  /** The value of a page expression (awaited when it is a promise). */
  async evaluate(expression) {
    try {
      return await this.page.evaluate(expression);
    } catch (error) {
      throw new Error(`${expression.slice(0, 80)}…: ${error.message}`);
    }
  }

  async withModifiers(modifiers, body) {
    const held = modifierKeys.filter(([bit]) => modifiers & bit).map(([, key]) => key);
    for (const key of held) await this.page.keyboard.down(key);
    try {
      await body();
    } finally {
      for (const key of held.reverse()) await this.page.keyboard.up(key);
    }
  }

  /** As chromium.mjs's: mousePressed, mouseMoved, mouseReleased, with modifiers and clickCount. */
  async mouse(type, x, y, extra = {}) {
    await this.withModifiers(extra.modifiers || 0, async () => {
      if (type === 'mousePressed') {
        await this.page.mouse.move(x, y);
        await this.page.mouse.down({ clickCount: extra.clickCount || 1 });
      } else if (type === 'mouseMoved') await this.page.mouse.move(x, y);
      else await this.page.mouse.up({ clickCount: extra.clickCount || 1 });
    });
  }

  /** Both clicks in one action sequence, which Firefox counts as a double-click. */
  async doubleClick(x, y) {
    await this.page.mouse.click(x, y, { count: 2 });
  }

  async click(selector) {
    const c = await this.centreOf(selector);
    await this.page.mouse.click(c.x, c.y);
  }

  async wheel(x, y, deltaY, modifiers = 0) {
    await this.page.mouse.move(x, y);
    await this.withModifiers(modifiers, () => this.page.mouse.wheel({ deltaY }));
  }

  async key(key, modifiers = 0) {
    await this.withModifiers(modifiers, () => this.page.keyboard.press(key === ' ' ? 'Space' : key));
  }

  async setFile(selector, file) {
    const input = await this.page.$(selector);
    await input.uploadFile(file);
  }

  /** A script run before the page's own in every document this tab opens from now on. */
  async addInitScript(source) {
    await this.page.evaluateOnNewDocument(source);
  }

  async screenshot(file, selector = null, margin = 16) {
    const options = { path: file };
    if (selector) {
      const r = await this.centreOf(selector);
      options.clip = { x: Math.max(0, r.left - margin), y: Math.max(0, r.top - margin), width: r.width + 2 * margin, height: r.height + 2 * margin };
    }
    await this.page.screenshot(options);
  }
}
