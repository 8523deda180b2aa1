// Debian's WebKitGTK (Safari's engine): WebKitWebDriver driving MiniBrowser in automation mode,
// spoken to in W3C WebDriver (classic, over HTTP on a free port of localhost), in a private X
// server of its own, behind the same page interface as chromium.mjs's. WebKitWebDriver reports
// no console: the page opened with ?test keeps its problems itself (js/test-mode.js) and this
// driver reads them.

import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { decodePng, encodePng, crop } from './png.mjs';
import { PageBase, endOwned, ownedTempDir, removeOwnedDir, spawnOwned } from './driver.mjs';

const driverPath = process.env.SQUALION_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver';

/** MiniBrowser ships inside the library's folder (/usr/lib/<triplet>/webkit2gtk-4.1/). */
function miniBrowserPath() {
  if (process.env.SQUALION_MINIBROWSER) return process.env.SQUALION_MINIBROWSER;
  for (const dir of fs.existsSync('/usr/lib') ? fs.readdirSync('/usr/lib') : []) {
    const candidate = path.join('/usr/lib', dir, 'webkit2gtk-4.1', 'MiniBrowser');
    if (fs.existsSync(candidate)) return candidate;
  }
  return null;
}

// WebDriver's names for the keys the tests press.
const keyCodes = {
  ArrowUp: '\uE013', ArrowDown: '\uE015', ArrowLeft: '\uE012', ArrowRight: '\uE014', PageUp: '\uE00E', PageDown: '\uE00F',
  Home: '\uE011', End: '\uE010', Enter: '\uE007', Escape: '\uE00C', Delete: '\uE017', Backspace: '\uE003', Tab: '\uE004', ' ': ' ',
};
// The modifier bits as chromium.mjs takes them (Alt 1, Control 2, Meta 4, Shift 8).
const modifierCodes = [[1, '\uE00A'], [2, '\uE009'], [4, '\uE03D'], [8, '\uE008']];
const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

// GTK counts a press within this time and distance of the last one as the next click of a
// double-click (as the plug-in's framework does): the browser's settings fix both, so that the
// driver knows when a press is a press of its own (chromium.mjs's clickCount 1).
const doubleClickMs = 400, doubleClickPixels = 5;

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** A private X server on a free display, ended with the browser: MiniBrowser needs one, and its
    own keeps the window's size free of the machine's screen and of other tests' windows. */
async function startXServer(profile) {
  const log = fs.openSync(path.join(profile, 'xvfb.log'), 'w');
  const server = spawnOwned('Xvfb', ['-displayfd', '3', '-screen', '0', '1400x1400x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', log, 'pipe'],
  }, { group: true });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb named no display in 10 s')), 10000);
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    server.on('error', (error) => { clearTimeout(timer); reject(new Error(`Xvfb did not start (${error.message}; scripts/setup installs xvfb)`)); });
    server.on('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb ended (${code}): ${fs.readFileSync(path.join(profile, 'xvfb.log'), 'utf8').slice(-400)}`)); });
  });
  return { server, display };
}

export class WebKit {
  /** Starts an X server, WebKitWebDriver and a MiniBrowser session; throws when any cannot be
      started (a test that cannot start its browser fails). env: more of the browser's
      environment (a private sound server's address, say); args: more of MiniBrowser's options;
      compositing false: pages drawn without accelerated compositing, as a headless browser
      draws them (the renders run three times as fast without the software GL compositor
      beside them on the same cores), but then WebKitWebDriver never answers a screenshot. */
  static async launch({ env = {}, args = [], compositing = true } = {}) {
    if (!fs.existsSync(driverPath)) throw new Error(`no WebKitWebDriver at ${driverPath} (scripts/setup installs webkit2gtk-driver)`);
    const browserPath = miniBrowserPath();
    if (!browserPath) throw new Error('no MiniBrowser in /usr/lib/*/webkit2gtk-4.1/ (scripts/setup installs webkit2gtk-driver, which brings it)');
    const webkit = new WebKit();
    try {
      await webkit.start(browserPath, compositing ? env : { ...env, WEBKIT_DISABLE_COMPOSITING_MODE: '1' }, args);
    } catch (error) {
      await webkit.close();
      throw error;
    }
    return webkit;
  }

  constructor() {
    this.name = 'WebKit';
    this.profile = ownedTempDir('squalion-webkit-');
    this.pages = [];
    this.current = null; // the window handle commands go to
  }

  async start(browserPath, env, args) {
    const x = await startXServer(this.profile);
    this.xServer = x.server;
    const port = await freePort();
    this.base = `http://127.0.0.1:${port}`;
    const log = fs.openSync(path.join(this.profile, 'webdriver.log'), 'w');
    // Nothing of the user's: the browser's data, cache and settings live in the profile.
    const home = (name) => { const dir = path.join(this.profile, name); fs.mkdirSync(dir, { recursive: true }); return dir; };
    fs.mkdirSync(path.join(home('config'), 'gtk-3.0'));
    fs.writeFileSync(path.join(home('config'), 'gtk-3.0', 'settings.ini'),
      `[Settings]\ngtk-double-click-time=${doubleClickMs}\ngtk-double-click-distance=${doubleClickPixels}\n`);
    this.driver = spawnOwned(driverPath, [`--port=${port}`], {
      stdio: ['ignore', log, log],
      env: {
        ...process.env, DISPLAY: x.display, HOME: home('home'), XDG_CONFIG_HOME: home('config'), XDG_DATA_HOME: home('data'),
        XDG_CACHE_HOME: home('cache'), XDG_RUNTIME_DIR: home('runtime'), GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1', ...env,
      },
    }, { group: true });
    const driverEnded = new Promise((resolve) => this.driver.once('exit', (code) => resolve(code)));
    const end = Date.now() + 10000;
    for (;;) {
      const answer = await Promise.race([fetch(`${this.base}/status`).then((r) => r.json(), () => null), driverEnded.then((code) => ({ ended: code }))]);
      if (answer?.ended !== undefined) throw new Error(`WebKitWebDriver ended (${answer.ended}): ${this.log()}`);
      if (answer?.value?.ready) break;
      if (Date.now() > end) throw new Error(`WebKitWebDriver did not answer in 10 s: ${this.log()}`);
      await delay(50);
    }
    const session = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: browserPath, args: ['--automation', '--autoplay-policy=allow', ...args] } } },
    });
    this.session = session.sessionId;
    await this.command('POST', '/timeouts', { script: 300000, pageLoad: 60000, implicit: 0 });
  }

  log() {
    try {
      return fs.readFileSync(path.join(this.profile, 'webdriver.log'), 'utf8').slice(-600) || '(no output)';
    } catch {
      return '(no log)';
    }
  }

  /** One HTTP exchange with the driver; the answer's value, or an error with WebDriver's words. */
  async request(method, url, body = undefined) {
    // A script may run as long as the session's script timeout; nothing else takes long.
    const timeoutMs = url.endsWith('/execute/async') ? 320000 : 60000;
    let response;
    try {
      response = await fetch(`${this.base}${url}`, {
        method,
        headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(timeoutMs),
      });
    } catch (error) {
      const why = error.name === 'TimeoutError' ? `no answer in ${timeoutMs / 1000} s` : error.cause?.code || error.message;
      throw new Error(`${method} ${url}: WebKitWebDriver did not answer (${why}): ${this.log()}`);
    }
    const answer = await response.json().catch(() => ({}));
    if (!response.ok) throw new Error(`${method} ${url}: ${answer.value?.error || response.status}: ${answer.value?.message || ''}`);
    return answer.value;
  }

  command(method, url, body) {
    return this.request(method, `/session/${this.session}${url}`, body);
  }

  /** A window (a tab) whose viewport is width x height. */
  async newPage(width = 960, height = 1100) {
    let handle;
    if (this.pages.length === 0) handle = await this.command('GET', '/window');
    else {
      handle = (await this.command('POST', '/window/new', { type: 'tab' })).handle;
    }
    await this.command('POST', '/window', { handle });
    this.current = handle;
    const page = new WebKitPage(this, handle);
    this.pages.push(page);
    // The window's size less the toolbar's is the viewport's.
    await this.command('POST', '/window/rect', { x: 0, y: 0, width, height });
    const inner = await page.evaluate('[window.innerWidth, window.innerHeight]');
    if (inner[0] !== width || inner[1] !== height)
      await this.command('POST', '/window/rect', { width: 2 * width - inner[0], height: 2 * height - inner[1] });
    return page;
  }

  async close() {
    if (this.session) {
      await Promise.race([this.request('DELETE', `/session/${this.session}`).catch(() => {}), delay(10000)]);
      this.session = null;
    }
    if (this.driver) await endOwned(this.driver);
    if (this.xServer) await endOwned(this.xServer);
    if (process.env.SQUALION_WEBKIT_LOG) fs.copyFileSync(path.join(this.profile, 'webdriver.log'), process.env.SQUALION_WEBKIT_LOG);
    removeOwnedDir(this.profile);
  }
}

export class WebKitPage extends PageBase {
  constructor(browser, handle) {
    super();
    this.browser = browser;
    this.handle = handle;
    this.problems = []; // those of the documents this tab has left
    this.origin = null;
  }

  async command(method, url, body) {
    if (this.browser.current !== this.handle) {
      await this.browser.command('POST', '/window', { handle: this.handle });
      this.browser.current = this.handle;
    }
    return this.browser.command(method, url, body);
  }

  /** The page in test mode (?test), so that it keeps its problems for allProblems(). */
  async open(url) {
    if (this.origin) this.problems.push(...(await this.documentProblems()));
    const address = new URL(url);
    address.searchParams.set('test', '');
    this.origin = address.origin;
    await this.command('POST', '/url', { url: address.href });
  }

  /** The value of a page expression (awaited when it is a promise). The expression becomes
      part of the script itself: the page's content policy forbids eval. */
  async evaluate(expression) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${expression}\n)).then(
        (value) => done({ value: value === undefined ? null : value }),
        (error) => done({ error: String((error && error.stack) || error) }));`;
    const result = await this.command('POST', '/execute/async', { script, args: [] });
    if (result?.error) throw new Error(`${expression.slice(0, 80)}…: ${result.error}`);
    return result?.value;
  }

  /** What the page's test mode kept of this document, and every file it loaded from elsewhere. */
  async documentProblems() {
    const found = await this.evaluate(`(() => {
      if (!Array.isArray(window.squalionProblems)) return ['the page is not in test mode: its problems cannot be read'];
      const outside = performance.getEntriesByType('resource').map((e) => e.name)
        .filter((name) => !/^(data|blob|about):/.test(name) && !name.startsWith(${JSON.stringify(this.origin)}));
      return window.squalionProblems.concat(outside.map((name) => 'outside request: ' + name));
    })()`);
    return found;
  }

  async allProblems() {
    return this.problems.concat(this.origin ? await this.documentProblems() : []);
  }

  /** One WebDriver action sequence: the modifiers held around the pointer's steps. */
  async actions(pointerSteps, modifiers = 0) {
    const held = modifierCodes.filter(([bit]) => modifiers & bit).map(([, code]) => code);
    const keys = [...held.map((value) => ({ type: 'keyDown', value })), ...pointerSteps.map(() => ({ type: 'pause' })), ...held.map((value) => ({ type: 'keyUp', value }))];
    const pointer = [...held.map(() => ({ type: 'pause' })), ...pointerSteps, ...held.map(() => ({ type: 'pause' }))];
    const sequences = [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: pointer }];
    if (held.length) sequences.unshift({ type: 'key', id: 'keyboard', actions: keys });
    await this.command('POST', '/actions', { actions: sequences });
  }

  /** As chromium.mjs's: mousePressed, mouseMoved, mouseReleased, with modifiers. The button
      stays down between calls (WebDriver keeps the input state of the session). */
  async mouse(type, x, y, extra = {}) {
    if (type === 'mousePressed') x = await this.singlePressAt(x, y);
    const move = { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport', duration: 0 };
    const steps = type === 'mousePressed' ? [move, { type: 'pointerDown', button: 0 }]
      : type === 'mouseMoved' ? [move] : [move, { type: 'pointerUp', button: 0 }];
    await this.actions(steps, extra.modifiers || 0);
    if (type === 'mousePressed') this.pressed(x, y);
  }

  /** Where a press at x, y is a press of its own: there when the last press was elsewhere or
      long enough ago; else a few pixels sideways on the same element (past the double-click
      distance), or, when that is another element, there once the double-click time is over. */
  async singlePressAt(x, y) {
    const last = this.browser.lastPress;
    if (!last || Math.hypot(last.x - x, last.y - y) > doubleClickPixels || Date.now() - last.time > doubleClickMs + 50) return x;
    const side = doubleClickPixels + 2;
    for (const nx of [x + side, x - side]) {
      if (Math.hypot(last.x - nx, last.y - y) > doubleClickPixels + 1
        && (await this.evaluate(`document.elementFromPoint(${nx}, ${y}) === document.elementFromPoint(${x}, ${y})`))) return nx;
    }
    await delay(last.time + doubleClickMs + 50 - Date.now());
    return x;
  }

  /** Notes a press once it has happened. */
  pressed(x, y) {
    this.browser.lastPress = { x, y, time: Date.now() };
  }

  async doubleClick(x, y) {
    x = await this.singlePressAt(x, y);
    const press = [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
    await this.actions([{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport', duration: 0 }, ...press, ...press]);
    this.pressed(x, y);
  }

  /** The pointer goes to the point, then a wheel event is dispatched on what is under it.
      WebKitWebDriver's own wheel actions arrive with other deltas than those sent (sums and
      differences of the earlier scrolls) and without the held modifiers, so a knob could not
      be turned by a known number of steps with them. */
  async wheel(x, y, deltaY, modifiers = 0) {
    await this.mouse('mouseMoved', x, y);
    await this.evaluate(`(() => {
      const target = document.elementFromPoint(${x}, ${y});
      if (!target) throw new Error('nothing at ${x}, ${y}');
      target.dispatchEvent(new WheelEvent('wheel', { deltaX: 0, deltaY: ${deltaY}, deltaMode: 0, clientX: ${x}, clientY: ${y},
        altKey: ${Boolean(modifiers & 1)}, ctrlKey: ${Boolean(modifiers & 2)}, metaKey: ${Boolean(modifiers & 4)}, shiftKey: ${Boolean(modifiers & 8)},
        bubbles: true, cancelable: true, composed: true, view: window }));
    })()`);
  }

  async key(key, modifiers = 0) {
    const code = keyCodes[key] ?? key;
    const held = modifierCodes.filter(([bit]) => modifiers & bit).map(([, c]) => c);
    const actions = [...held.map((value) => ({ type: 'keyDown', value })), { type: 'keyDown', value: code }, { type: 'keyUp', value: code },
      ...held.reverse().map((value) => ({ type: 'keyUp', value }))];
    await this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  async setFile(selector, file) {
    const element = await this.command('POST', '/element', { using: 'css selector', value: selector });
    await this.command('POST', `/element/${element[elementKey]}/value`, { text: file });
  }

  /** WebDriver classic runs no script of the test's before the page's own. */
  async addInitScript() {
    throw new Error('WebKitWebDriver cannot run a script before the page\'s own');
  }

  /** A PNG of the viewport, or of the area around one element (at scale 1 only). */
  async screenshot(file, selector = null, margin = 16) {
    const png = Buffer.from(await this.command('GET', '/screenshot'), 'base64');
    if (!selector) {
      fs.writeFileSync(file, png);
      return;
    }
    const r = await this.centreOf(selector);
    const whole = decodePng(png);
    fs.writeFileSync(file, encodePng(crop(whole, r.left - margin, r.top - margin, r.width + 2 * margin, r.height + 2 * margin)));
  }
}
