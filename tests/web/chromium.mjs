// Debian's headless Chromium driven over its DevTools protocol (a pipe: no port to collide
// with), and the page's own server (scripts/web), for the browser edition's tests and benchmark.

import fs from 'node:fs';
import path from 'node:path';
import { PageBase, ownedTempDir, removeOwnedDir, root, spawnOwned, startServer } from './driver.mjs';

export { root, startServer };
const chromiumPath = process.env.SQUALION_CHROMIUM || '/usr/bin/chromium';

// Headless, and nothing that talks to the network on its own.
const baseFlags = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run', '--no-default-browser-check',
  '--disable-default-apps', '--disable-extensions', '--mute-audio', '--hide-scrollbars',
  '--disable-features=MediaRouter,OptimizationHints,Translate', '--remote-debugging-pipe',
];

export class Chromium {
  /** As Firefox.launch: the browser started (the process, at least). */
  static async launch(extraFlags = []) {
    if (!fs.existsSync(chromiumPath)) throw new Error(`no Chromium at ${chromiumPath} (scripts/setup installs chromium)`);
    return new Chromium(extraFlags);
  }

  /** extraFlags: e.g. the fake capture device's. */
  constructor(extraFlags = []) {
    this.name = 'Chromium';
    this.profile = ownedTempDir('squalion-chromium-');
    const log = fs.openSync(path.join(this.profile, 'chromium.log'), 'w');
    this.process = spawnOwned(chromiumPath, [...baseFlags, ...extraFlags, `--user-data-dir=${this.profile}`, 'about:blank'], {
      stdio: ['ignore', 'ignore', log, 'pipe', 'pipe'],
    }, { group: true });
    this.toChromium = this.process.stdio[3];
    this.fromChromium = this.process.stdio[4];
    this.pending = new Map();
    this.listeners = [];
    this.events = [];
    this.nextId = 0;
    let buffer = Buffer.alloc(0);
    this.fromChromium.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      let end;
      while ((end = buffer.indexOf(0)) >= 0) {
        const message = JSON.parse(buffer.subarray(0, end).toString());
        buffer = buffer.subarray(end + 1);
        if (message.id !== undefined && this.pending.has(message.id)) {
          const { resolve, reject, method } = this.pending.get(message.id);
          this.pending.delete(message.id);
          if (message.error) reject(new Error(`${method}: ${message.error.message}`));
          else resolve(message.result);
        } else {
          this.events.push(message);
          this.listeners.forEach((listener) => listener(message));
        }
      }
    });
    this.exited = new Promise((resolve) => this.process.on('exit', resolve));
  }

  call(method, params = {}, sessionId = undefined, timeoutMs = 120000) {
    const id = ++this.nextId;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: no answer in ${timeoutMs} ms`));
      }, timeoutMs);
      this.pending.set(id, {
        method,
        resolve: (v) => { clearTimeout(timer); resolve(v); },
        reject: (e) => { clearTimeout(timer); reject(e); },
      });
      this.toChromium.write(JSON.stringify(message) + '\0');
    });
  }

  /** A new tab with Page, Runtime, Log and Network events on, watching for problems. */
  async newPage(width = 960, height = 1100) {
    const { targetId } = await this.call('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.call('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, sessionId, targetId);
    for (const domain of ['Page', 'Runtime', 'Log', 'Network']) await page.call(`${domain}.enable`);
    await page.call('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });
    return page;
  }

  async close() {
    try {
      await this.call('Browser.close', {}, undefined, 10000);
    } catch {
      this.process.kill('SIGKILL');
    }
    const timer = setTimeout(() => this.process.kill('SIGKILL'), 10000);
    await this.exited;
    clearTimeout(timer);
    // Chromium's helpers may still be letting go of the profile: retry rather than fail.
    removeOwnedDir(this.profile);
  }
}

export class Page extends PageBase {
  constructor(browser, sessionId, targetId) {
    super();
    this.browser = browser;
    this.sessionId = sessionId;
    this.targetId = targetId;
    this.problems = []; // console errors, exceptions, failed and outside requests
    this.origin = null;
    this.requests = new Map();
    browser.listeners.push((m) => {
      if (m.sessionId !== sessionId) return;
      const p = m.params || {};
      if (m.method === 'Runtime.exceptionThrown') this.problems.push(`exception: ${p.exceptionDetails?.exception?.description || p.exceptionDetails?.text}`);
      else if (m.method === 'Runtime.consoleAPICalled' && (p.type === 'error' || p.type === 'assert'))
        this.problems.push(`console.${p.type}: ${p.args.map((a) => a.value ?? a.description).join(' ')}`);
      else if (m.method === 'Log.entryAdded' && p.entry.level === 'error') this.problems.push(`log: ${p.entry.text} ${p.entry.url || ''}`);
      else if (m.method === 'Network.requestWillBeSent') {
        this.requests.set(p.requestId, p.request.url);
        const url = p.request.url;
        if (!/^(data|blob|about):/.test(url) && !(this.origin && url.startsWith(this.origin))) this.problems.push(`outside request: ${url}`);
      } else if (m.method === 'Network.loadingFailed' && !p.canceled) this.problems.push(`failed request: ${this.requests.get(p.requestId)} (${p.errorText})`);
      else if (m.method === 'Network.responseReceived' && p.response.status >= 400) this.problems.push(`failed request: ${p.response.url} (${p.response.status})`);
    });
  }

  call(method, params = {}, timeoutMs) { return this.browser.call(method, params, this.sessionId, timeoutMs); }

  async open(url) {
    this.origin = new URL(url).origin;
    const loaded = this.waitFor('Page.loadEventFired', 30000);
    await this.call('Page.navigate', { url });
    await loaded;
  }

  waitFor(method, timeoutMs = 30000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${method} in ${timeoutMs} ms`)), timeoutMs);
      this.browser.listeners.push((m) => {
        if (m.sessionId === this.sessionId && m.method === method) {
          clearTimeout(timer);
          resolve(m.params);
        }
      });
    });
  }

  /** The value of a page expression (awaited when it is a promise). */
  async evaluate(expression, timeoutMs = 120000) {
    const result = await this.call('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }, timeoutMs);
    if (result.exceptionDetails) throw new Error(`${expression.slice(0, 80)}…: ${result.exceptionDetails.exception?.description || result.exceptionDetails.text}`);
    return result.result.value;
  }

  async mouse(type, x, y, extra = {}) {
    await this.call('Input.dispatchMouseEvent', { type, x, y, button: 'left', buttons: type === 'mouseReleased' ? 0 : 1, clickCount: 1, ...extra });
  }

  async doubleClick(x, y) {
    for (const clickCount of [1, 2]) {
      await this.mouse('mousePressed', x, y, { clickCount });
      await this.mouse('mouseReleased', x, y, { clickCount });
    }
  }

  async wheel(x, y, deltaY, modifiers = 0) {
    await this.call('Input.dispatchMouseEvent', { type: 'mouseWheel', x, y, deltaX: 0, deltaY, modifiers });
  }

  async setFile(selector, file) {
    const { root } = await this.call('DOM.getDocument');
    const { nodeId } = await this.call('DOM.querySelector', { nodeId: root.nodeId, selector });
    await this.call('DOM.setFileInputFiles', { files: [file], nodeId });
  }

  /** A script run before the page's own in every document this tab opens from now on. */
  async addInitScript(source) {
    await this.call('Page.addScriptToEvaluateOnNewDocument', { source });
  }

  async key(key, modifiers = 0) {
    const codes = { ArrowUp: 38, ArrowDown: 40, ArrowLeft: 37, ArrowRight: 39, PageUp: 33, PageDown: 34, Home: 36, End: 35, Enter: 13, Escape: 27, Delete: 46, Tab: 9, ' ': 32 };
    const base = { key, code: key === ' ' ? 'Space' : key, windowsVirtualKeyCode: codes[key], modifiers };
    await this.call('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...base });
    await this.call('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
  }

  /** A PNG of the viewport, or of the area around one element (at a scale). */
  async screenshot(file, selector = null, margin = 16, scale = 1) {
    const params = { format: 'png', captureBeyondViewport: false };
    if (selector) {
      const r = await this.centreOf(selector);
      params.clip = { x: Math.max(0, r.left - margin), y: Math.max(0, r.top - margin), width: r.width + 2 * margin, height: r.height + 2 * margin, scale };
    }
    const { data } = await this.call('Page.captureScreenshot', params);
    fs.writeFileSync(file, Buffer.from(data, 'base64'));
  }
}
