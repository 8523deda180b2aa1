// What the browser drivers share: the page's own server (scripts/web), the processes a test
// starts (every one ended however the test ends: at its end, on an error, on Ctrl-C or when
// CTest stops it), and the page helpers that need nothing but evaluate().

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');

//==============================================================================
// Processes the test started. Each is ended with its process group when it was started as a
// group of its own (a browser and the helpers it starts), so that nothing is left behind.

const owned = new Set();
const setpriv = '/usr/bin/setpriv';

function killOwned(child, signal) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  try {
    if (child.ownGroup) process.kill(-child.pid, signal);
    else child.kill(signal);
  } catch {
    // already gone
  }
}

/** Ends every process still running when the test stops early (an error, Ctrl-C, a kill): a
    polite SIGTERM first, so that an X server or a sound server removes its socket and lock
    files, then SIGKILL for whatever is left half a second later. Synchronous: it also runs as
    the process exits. */
function endAll() {
  if (owned.size > 0) {
    for (const child of owned) killOwned(child, 'SIGTERM');
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 500);
    for (const child of owned) killOwned(child, 'SIGKILL');
    owned.clear();
  }
  for (const dir of ownedDirs) fs.rmSync(dir, { recursive: true, force: true });
  ownedDirs.clear();
}

const ownedDirs = new Set();

/** A new folder in the temporary folder for a browser's profile or a server's files: removed by
    removeOwnedDir, or as the test stops however it stops. */
export function ownedTempDir(prefix) {
  installHandlers();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  ownedDirs.add(dir);
  return dir;
}

export function removeOwnedDir(dir) {
  fs.rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  ownedDirs.delete(dir);
}

let handlersInstalled = false;
function installHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  process.on('exit', endAll);
  for (const [signal, code] of [['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129]]) {
    process.on(signal, () => {
      endAll();
      process.exit(code);
    });
  }
}

/** Starts a process the test owns. group: in a process group of its own, ended as a whole
    (what it starts goes with it). */
export function spawnOwned(command, args, options = {}, { group = false } = {}) {
  installHandlers();
  // Where it can, the process is told to end with the test's own process even when that is
  // killed outright (SIGKILL leaves no time to end anything).
  const child = fs.existsSync(setpriv)
    ? spawn(setpriv, ['--pdeathsig', 'SIGKILL', '--', command, ...args], { ...options, detached: group })
    : spawn(command, args, { ...options, detached: group });
  child.ownGroup = group;
  // A program that cannot be run (not installed) says so through spawnError, for the caller.
  child.on('error', (error) => {
    child.spawnError = error;
  });
  owned.add(child);
  child.on('exit', () => {
    // The group may outlive its leader (a browser's helpers): end them too.
    if (group) {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // none left
      }
    }
    owned.delete(child);
  });
  return child;
}

/** Ends an owned process (SIGTERM, then SIGKILL after graceMs) and waits for it. */
export async function endOwned(child, graceMs = 5000) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  killOwned(child, 'SIGTERM');
  const timer = setTimeout(() => killOwned(child, 'SIGKILL'), graceMs);
  await ended;
  clearTimeout(timer);
}

/** The page served by scripts/web on a free port of localhost. */
export async function startServer(site) {
  const server = spawnOwned(path.join(root, 'scripts', 'web'), ['--no-build', '--port', '0', '--build-dir', path.dirname(site)], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = text.match(/http:\/\/localhost:\d+\//);
      if (match) resolve(match[0]);
    });
    server.on('exit', (code) => reject(new Error(`scripts/web ended (${code}) before serving: ${text}`)));
  });
  return { url, stop: () => endOwned(server) };
}

//==============================================================================
/** The helpers every driver's page has once it has evaluate(expression). */
export class PageBase {
  /** Waits until an expression is true, polling. */
  async until(expression, timeoutMs = 30000, what = expression) {
    const end = Date.now() + timeoutMs;
    while (Date.now() < end) {
      if (await this.evaluate(`Boolean(${expression})`)) return;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`timed out waiting for ${what}`);
  }

  /** The centre of an element in page coordinates, and its box. */
  async centreOf(selector) {
    return this.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2, left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
  }

  async click(selector) {
    const c = await this.centreOf(selector);
    await this.mouse('mousePressed', c.x, c.y);
    await this.mouse('mouseReleased', c.x, c.y);
  }

  /** Bytes of a blob: or same-origin URL the page holds (a download link), as a Buffer: the
      browser's own base64 (a data: URL) is the fastest way out of every engine. */
  async fetchBytes(url) {
    const base64 = await this.evaluate(`(async () => { const blob = await (await fetch(${JSON.stringify(url)})).blob();
      return new Promise((resolve, reject) => { const reader = new FileReader();
        reader.onload = () => resolve(reader.result.slice(reader.result.indexOf(',') + 1));
        reader.onerror = () => reject(reader.error);
        reader.readAsDataURL(blob); }); })()`);
    return Buffer.from(base64, 'base64');
  }

  /** Every problem seen so far (console errors, exceptions, failed and outside requests). */
  async allProblems() {
    return this.problems;
  }
}
