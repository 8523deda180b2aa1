// The browser edition as a user meets it, in Debian's headless Chromium, Firefox ESR and
// WebKitGTK (Safari's engine), held against the plug-in: the page's offline renders against squalion-render's, the live
// path on a fake capture device, the controls against the plug-in's own knobs and programs,
// bad files. Every page must also log no console error and make no failed or outside request.
//
//   node web-test.mjs GROUP --site DIR --render PATH --panel-values PATH --scratch DIR [--browser B]
//   GROUP: same-result | live | controls | bad-files | refusals
//   B: chromium (the default) | firefox | webkit (same-result, controls and bad-files: the
//      others use Chromium's own fake devices and host rules)
//
// Prints one line per check and "N passed, M failed"; exits 1 when any failed.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Chromium, startServer } from './chromium.mjs';
import { Firefox } from './firefox.mjs';
import { WebKit } from './webkit.mjs';
import { crop, decodePng } from './png.mjs';
import { PrivatePulse } from './pulse.mjs';

const args = Object.fromEntries(process.argv.slice(3).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const group = process.argv[2];
const scratch = args.scratch;
fs.mkdirSync(scratch, { recursive: true });

let passed = 0, failed = 0;
function check(ok, what, detail = '') {
  if (ok) ++passed;
  else ++failed;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail ? `: ${detail}` : ''}`);
  return ok;
}

const render = (...a) => execFileSync(args.render, a, { stdio: ['ignore', 'pipe', 'pipe'] }).toString();

/** The sample data of a WAV file as 32-bit words (float WAV) and its channel count. */
function wavData(buffer) {
  let at = 12, channels = 1, format = 0, rate = 0, bits = 0;
  while (at + 8 <= buffer.length) {
    const id = buffer.toString('ascii', at, at + 4), size = buffer.readUInt32LE(at + 4);
    if (id === 'fmt ') {
      format = buffer.readUInt16LE(at + 8);
      channels = buffer.readUInt16LE(at + 10);
      rate = buffer.readUInt32LE(at + 12);
      bits = buffer.readUInt16LE(at + 22);
      if (format === 0xfffe) format = buffer.readUInt16LE(at + 32);
    }
    if (id === 'data') {
      const bytes = buffer.subarray(at + 8, at + 8 + size);
      if (bits === 24) return { format, channels, rate, bits, raw: bytes };
      const words = new Uint32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
      return { format, channels, rate, bits, words, floats: new Float32Array(words.buffer) };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error('no data chunk');
}

/** 24-bit PCM (as wavData reads it: 3 bytes per sample) to a 16-bit PCM WAV file. */
function pcm16({ channels, rate, raw, bits }) {
  const count = raw.length / (bits / 8);
  const out = Buffer.alloc(44 + count * 2);
  out.write('RIFF', 0); out.writeUInt32LE(36 + count * 2, 4); out.write('WAVE', 8); out.write('fmt ', 12);
  out.writeUInt32LE(16, 16); out.writeUInt16LE(1, 20); out.writeUInt16LE(channels, 22); out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(rate * channels * 2, 28); out.writeUInt16LE(channels * 2, 32); out.writeUInt16LE(16, 34);
  out.write('data', 36); out.writeUInt32LE(count * 2, 40);
  for (let i = 0; i < count; ++i)
    out.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(raw.readIntLE(i * 3, 3) / 256))), 44 + i * 2);
  return out;
}

/** A WAV file with its chunks in another order: `order` names the chunks to put first (the
    rest follow as they were). */
function reorderedWav(buffer, order) {
  const chunks = [];
  for (let at = 12; at + 8 <= buffer.length;) {
    const size = buffer.readUInt32LE(at + 4), end = Math.min(buffer.length, at + 8 + size + (size & 1));
    chunks.push({ id: buffer.toString('ascii', at, at + 4), bytes: buffer.subarray(at, end) });
    at = end;
  }
  const rank = (c) => (order.includes(c.id) ? order.indexOf(c.id) : order.length);
  const body = Buffer.concat(chunks.sort((a, b) => rank(a) - rank(b)).map((c) => c.bytes));
  const head = Buffer.alloc(12);
  head.write('RIFF', 0); head.writeUInt32LE(4 + body.length, 4); head.write('WAVE', 8);
  return Buffer.concat([head, body]);
}

/** A RIFF WAV file as RF64: the sizes in a ds64 chunk, 0xFFFFFFFF in the RIFF and data sizes. */
function asRf64(buffer) {
  const chunks = [];
  let dataSize = 0;
  for (let at = 12; at + 8 <= buffer.length;) {
    const size = buffer.readUInt32LE(at + 4), end = Math.min(buffer.length, at + 8 + size + (size & 1));
    const bytes = Buffer.from(buffer.subarray(at, end));
    if (bytes.toString('ascii', 0, 4) === 'data') {
      dataSize = size;
      bytes.writeUInt32LE(0xffffffff, 4);
    }
    chunks.push(bytes);
    at = end;
  }
  const ds64 = Buffer.alloc(8 + 28);
  ds64.write('ds64', 0); ds64.writeUInt32LE(28, 4);
  const body = Buffer.concat([ds64, ...chunks]);
  ds64.writeBigUInt64LE(BigInt(4 + body.length), 8);
  ds64.writeBigUInt64LE(BigInt(dataSize), 16);
  const head = Buffer.alloc(12);
  head.write('RF64', 0); head.writeUInt32LE(0xffffffff, 4); head.write('WAVE', 8);
  return Buffer.concat([head, ds64, ...chunks]);
}

/** Two mono 24-bit recordings as one stereo 24-bit WAV file. */
function interleave24(left, right) {
  const frames = Math.min(left.raw.length, right.raw.length) / 3;
  const data = Buffer.alloc(frames * 6);
  for (let i = 0; i < frames; ++i) {
    left.raw.copy(data, i * 6, i * 3, i * 3 + 3);
    right.raw.copy(data, i * 6 + 3, i * 3, i * 3 + 3);
  }
  const head = Buffer.alloc(44);
  head.write('RIFF', 0); head.writeUInt32LE(36 + data.length, 4); head.write('WAVE', 8); head.write('fmt ', 12);
  head.writeUInt32LE(16, 16); head.writeUInt16LE(1, 20); head.writeUInt16LE(2, 22); head.writeUInt32LE(left.rate, 24);
  head.writeUInt32LE(left.rate * 6, 28); head.writeUInt16LE(6, 32); head.writeUInt16LE(24, 34);
  head.write('data', 36); head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

/** The page's render against the tool's: identical state logs, every sample within -120 dBFS
    (how far apart they are when they differ), and the two files identical byte for byte. */
function compareRenders(what, pageWav, pageCsv, toolWav, toolCsv) {
  check(pageCsv === toolCsv, `${what}: the per-block state log is the render tool's`,
    pageCsv === toolCsv ? '' : firstDifferentLine(pageCsv, toolCsv));
  const a = wavData(pageWav), b = wavData(toolWav);
  check(a.format === 3 && a.channels === b.channels && a.words.length === b.words.length,
    `${what}: 32-bit float, ${b.channels} channel(s), ${b.words.length / b.channels} samples`, `page: format ${a.format}, ${a.channels} ch, ${a.words.length} words`);
  let differing = 0, first = -1, largest = 0;
  for (let i = 0; i < Math.min(a.words.length, b.words.length); ++i) {
    if (a.words[i] !== b.words[i]) {
      if (first < 0) first = i;
      ++differing;
      largest = Math.max(largest, Math.abs(a.floats[i] - b.floats[i]));
    }
  }
  const dB = largest > 0 ? (20 * Math.log10(largest)).toFixed(1) : '-inf';
  check(largest <= 1e-6, `${what}: every sample within -120 dBFS of the render tool's`, `largest difference ${dB} dBFS`);
  // As cmp compares them: the header too, not only the samples.
  check(pageWav.equals(toolWav), `${what}: the WAV file is byte-identical to the render tool's`, pageWav.equals(toolWav) ? '' : firstDifferentByte(pageWav, toolWav)
    + (differing === 0 ? '' : `; ${differing} samples differ, the first at sample ${Math.floor(first / b.channels)} (page ${a.floats[first]}, tool ${b.floats[first]})`));
}

/** Where two files part, as cmp says it, with the header bytes around it. */
function firstDifferentByte(a, b) {
  let at = 0;
  while (at < a.length && at < b.length && a[at] === b[at]) ++at;
  const around = (x) => x.subarray(Math.max(0, at - 8), at + 8).toString('latin1').replace(/[^ -~]/g, '.');
  return `${a.length} and ${b.length} bytes, first difference at byte ${at + 1} (page '${around(a)}', tool '${around(b)}')`;
}

function firstDifferentLine(a, b) {
  const x = a.split('\n'), y = b.split('\n');
  for (let i = 0; i < Math.max(x.length, y.length); ++i) if (x[i] !== y[i]) return `line ${i + 1}: page '${x[i]}', tool '${y[i]}'`;
  return '';
}

const browserName = args.browser || 'chromium';
if (!['chromium', 'firefox', 'webkit'].includes(browserName)) {
  console.error(`web-test.mjs: no browser '${browserName}' (chromium, firefox, webkit)`);
  process.exit(2);
}

/** The browser under test, with what a group needs of it: chromium, Chromium's own options (its
    fake capture device, host rules); firefox, Firefox's preferences; webkit, MiniBrowser's
    options; sound, for Firefox and WebKit, a private PulseAudio server ('guitar': the phrase as
    the default input; 'no input': an output only) whose address the browser gets; pictures,
    the panel is looked at. WebKit draws with accelerated compositing, as on a desktop, where it
    plays or is looked at, and without it where it only renders (three times as fast here). */
async function launch(needs, pulse) {
  if (browserName === 'chromium') return Chromium.launch(needs.chromium || []);
  const env = pulse ? pulse.env : {};
  if (browserName === 'firefox') return Firefox.launch({ env, prefs: needs.firefox || {} });
  return WebKit.launch({ env, args: needs.webkit || [], compositing: needs.pictures === true || needs.sound !== undefined });
}

/** The check that a page met no problem: no console error, exception, failed or outside request. */
async function checkNoProblems(page, what) {
  const problems = await page.allProblems();
  check(problems.length === 0, `${what}no console error, no failed or outside request`, problems.join('; '));
}

async function withPage(needs, body) {
  const server = await startServer(args.site);
  let browser, pulse = null;
  try {
    if (needs.sound && browserName !== 'chromium') pulse = await PrivatePulse.start({ input: needs.sound === 'guitar' });
    browser = await launch(needs, pulse);
  } catch (error) {
    await pulse?.stop();
    await server.stop();
    throw new Error(`${browserName} could not be started: ${error.message}`);
  }
  try {
    const page = await browser.newPage();
    await page.open(server.url);
    await page.until('document.body.dataset.ready', 20000, 'the page to load its engine');
    check((await page.evaluate('document.body.dataset.ready')) === 'yes', 'the page loads the engine');
    await body(page, { browser, server, pulse });
    await new Promise((r) => setTimeout(r, 200));
    await checkNoProblems(page, '');
  } finally {
    await browser.close();
    await pulse?.stop();
    await server.stop();
  }
}

/** Another tab of the same browser on the page, with some of the browser's own functions
    replaced before any of the page's scripts run (a browser that lacks or hangs in them). */
async function openPatched(browser, server, script) {
  const page = await browser.newPage();
  await page.addInitScript(script);
  await page.open(server.url);
  await page.until('document.body.dataset.ready', 20000, 'the page to load its engine');
  return page;
}

/** Chooses a factory program from the preset menu as a user does: click, then the item. */
async function choosePreset(page, index) {
  await page.click('.select.preset');
  await page.until(`!document.querySelector('#list-preset').hidden`);
  await page.click(`#list-preset li:nth-child(${index + 1})`);
}

/** Renders the current recording on the page; returns the WAV and the state log. */
async function renderOnPage(page) {
  await page.click('#render');
  await page.until(`!document.getElementById('download-wav').hidden`, 120000, 'the render to finish');
  const wav = await page.fetchBytes(await page.evaluate(`document.getElementById('download-wav').href`));
  const csv = (await page.fetchBytes(await page.evaluate(`document.getElementById('download-csv').href`))).toString();
  return { wav, csv };
}

const setFile = (page, file) => page.setFile('#file', file);

//==============================================================================
// The panel as each engine draws it, held against Chromium's: pictures compared region by
// region with a tolerance (fonts are hinted and antialiased differently in each engine, so
// never pixel for pixel), and the text of the plates and the input picker read from the pixels.

/** The panel in one state: ADV on, a control edited while the preset list is open, a program
    and a mode chosen from their lists; returns the viewport's picture and where things are. */
async function panelPicture(page, file) {
  await page.click('.adv');
  await page.click('.select.preset');
  await page.until(`!document.querySelector('#list-preset').hidden`);
  const mix = await page.centreOf('.knob[data-parameter="mix"] canvas');
  await page.wheel(mix.x, mix.top + 28, -100);
  await page.click('#list-preset li:nth-child(3)');
  await page.click('.select.harmonic');
  await page.until(`!document.querySelector('#list-harmonic-mode').hidden`);
  await page.click('#list-harmonic-mode li:nth-child(4)');
  // The ADV switch's thumb slides for 167 ms; the value bubble goes 700 ms after the wheel.
  await page.until(`getComputedStyle(document.querySelector('.bubble')).display === 'none'`, 5000, 'the value bubble to go');
  await new Promise((r) => setTimeout(r, 300));
  const layout = await page.evaluate(`(() => {
    const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; };
    const text = (e) => { const range = document.createRange(); range.selectNodeContents(e); return box(range); };
    return {
      knobs: [...document.querySelectorAll('.knob')].filter((k) => !k.hidden).map((k) => ({ id: k.dataset.parameter, canvas: box(k.querySelector('canvas')) })),
      plates: ['preset', 'harmonic'].map((name) => { const e = document.querySelector('.select.' + name); return { name, box: box(e), text: text(e.querySelector('.select-text')), value: e.getAttribute('aria-valuetext') }; }),
      logo: box(document.querySelector('.panel .logo')),
      picker: box(document.getElementById('input-device')),
    }; })()`);
  await page.screenshot(file);
  return { picture: decodePng(fs.readFileSync(file)), layout };
}

/** How far apart two equal-sized pictures are: the 95th percentile, over the pixels, of the
    largest difference of a colour channel (0 to 255). Text and edges that each engine
    antialiases its own way touch few pixels; a shape drawn otherwise touches many. */
function regionDifference(a, b) {
  const differences = new Uint8Array(a.data.length / 4);
  for (let i = 0; i < a.data.length; i += 4)
    differences[i / 4] = Math.max(Math.abs(a.data[i] - b.data[i]), Math.abs(a.data[i + 1] - b.data[i + 1]), Math.abs(a.data[i + 2] - b.data[i + 2]));
  return differences.sort()[Math.floor(0.95 * (differences.length - 1))];
}

const luminance = (data, i) => {
  const linear = (v) => ((v /= 255) <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  return 0.2126 * linear(data[i]) + 0.7152 * linear(data[i + 1]) + 0.0722 * linear(data[i + 2]);
};

/** Where a plate's dark text is, inside the plate's bevels and left of its arrow: its first
    and last columns, the row where its capitals start, and its vertical centre (the centre of
    its ink, weighted by darkness, which sub-pixel placement moves smoothly), in pixels below
    the plate's top. */
function plateInk(picture, plate) {
  const left = Math.ceil(plate.box.left + 3), right = Math.floor(plate.box.left + plate.box.width - 24);
  const plateTop = Math.ceil(plate.box.top), top = plateTop + 5, bottom = Math.floor(plate.box.top + plate.box.height - 2);
  const rows = [], columns = [];
  for (let y = top; y < bottom; ++y) {
    let darkness = 0;
    for (let x = left; x < right; ++x) {
      const l = luminance(picture.data, (y * picture.width + x) * 4);
      darkness += Math.max(0, 0.3 - l);
      if (l < 0.12) columns.push(x);
    }
    rows.push(darkness);
  }
  const total = rows.reduce((sum, d) => sum + d, 0);
  if (columns.length === 0 || total === 0) return null;
  const fullest = Math.max(...rows);
  return {
    left: Math.min(...columns),
    right: Math.max(...columns),
    top: top + rows.findIndex((d) => d >= 0.4 * fullest) - plateTop,
    centre: top + rows.reduce((sum, d, i) => sum + d * i, 0) / total - plateTop,
  };
}

/** The contrast (as WCAG measures it, 1 to 21) between the picker's text and its background:
    the background is the commonest shade, the text the tenth of the pixels furthest from it. */
function pickerContrast(picture, box) {
  const region = crop(picture, box.left + 2, box.top + 2, box.width - 30, box.height - 4);
  const values = [];
  for (let i = 0; i < region.data.length; i += 4) values.push(luminance(region.data, i));
  const sorted = [...values].sort((a, b) => a - b);
  const background = sorted[Math.floor(sorted.length / 2)];
  const far = values.map((v) => [Math.abs(v - background), v]).sort((a, b) => b[0] - a[0]).slice(0, Math.max(1, Math.floor(values.length / 10)));
  const text = far.reduce((sum, [, v]) => sum + v, 0) / far.length;
  return (Math.max(text, background) + 0.05) / (Math.min(text, background) + 0.05);
}

// How far an engine's picture of a region may be from Chromium's (regionDifference): a dial is
// the same canvas drawing in every engine (within 3 to 5 when drawn alike; the knob's shadow
// drawn hard instead of blurred puts it at 9 to 12); the logo is the same vector mark, but
// small and all edges, which each engine antialiases its own way (14 when alike, 40 and more
// when missing or of another colour).
const dialTolerance = 6, logoTolerance = 20;
// A plate's text may sit up to this far (pixels) from where Chromium puts it: each engine hints
// the small capitals to whole pixels its own way (WebKit's are a row taller).
const plateTextTolerance = 0.75;

/** The checks of one engine's panel picture, against Chromium's when there is one. */
function checkPanelPicture(mine, reference) {
  const name = browserName;
  for (const plate of mine.layout.plates) {
    const ink = plateInk(mine.picture, plate);
    check(ink !== null && ink.left >= plate.text.left - 1.5 && ink.right <= plate.text.left + plate.text.width + 1.5,
      `${name}: the ${plate.name} plate shows only its text "${plate.value}" (no older text beside it)`,
      ink ? `ink from x ${ink.left} to ${ink.right}, the text from ${plate.text.left.toFixed(1)} to ${(plate.text.left + plate.text.width).toFixed(1)}` : 'no text seen');
    if (!reference || !ink) continue;
    const theirs = plateInk(reference.picture, reference.layout.plates.find((p) => p.name === plate.name));
    check(theirs && Math.abs(ink.centre - theirs.centre) <= plateTextTolerance && Math.abs(ink.top - theirs.top) <= 1,
      `${name}: the ${plate.name} plate's text sits as high as in Chromium`,
      `centre ${ink.centre.toFixed(2)} px below the plate's top, capitals from row ${ink.top}; Chromium ${theirs?.centre.toFixed(2)}, ${theirs?.top}`);
  }
  const contrast = pickerContrast(mine.picture, mine.layout.picker);
  check(contrast >= 4.5, `${name}: the input picker's text is readable (contrast at least 4.5:1)`, `${contrast.toFixed(1)}:1`);
  if (!reference) return;
  for (const knob of mine.layout.knobs) {
    const theirs = reference.layout.knobs.find((k) => k.id === knob.id);
    const d = knob.canvas.height - 21, area = (c) => [c.left + c.width / 2 - d / 2 - 6, c.top - 2, d + 12, d + 10];
    const difference = regionDifference(crop(mine.picture, ...area(knob.canvas)), crop(reference.picture, ...area(theirs.canvas)));
    check(difference <= dialTolerance, `${name}: the ${knob.id} dial (ticks, shadow, cap) as Chromium draws it`, `95 % of the pixels within ${difference} of 255 (at most ${dialTolerance})`);
  }
  const logo = (l) => [l.left - 4, l.top - 4, l.width + 8, l.height + 8];
  const difference = regionDifference(crop(mine.picture, ...logo(mine.layout.logo)), crop(reference.picture, ...logo(reference.layout.logo)));
  check(difference <= logoTolerance, `${name}: the logo as Chromium draws it`, `95 % of the pixels within ${difference} of 255 (at most ${logoTolerance})`);
}

/** This engine's panel picture, and Chromium's of the same state (in a Chromium of its own)
    for an engine that is not Chromium; the pictures stay in the scratch folder to be looked at. */
async function comparePanelPictures(page, server) {
  const mine = await panelPicture(page, path.join(scratch, `panel-${browserName}.png`));
  let reference = null;
  if (browserName !== 'chromium') {
    const chromium = await Chromium.launch();
    try {
      const theirs = await chromium.newPage();
      await theirs.open(server.url);
      await theirs.until('document.body.dataset.ready', 20000, 'the page to load its engine in Chromium');
      reference = await panelPicture(theirs, path.join(scratch, 'panel-chromium.png'));
    } finally {
      await chromium.close();
    }
  }
  checkPanelPicture(mine, reference);
}

//==============================================================================

const groups = {
  // The built-in phrase with each factory preset, and a 48 kHz recording (a 24-bit WAV) with a
  // control moved, against squalion-render on the same input.
  async 'same-result'() {
    await withPage({}, async (page, { server }) => {
      // A fresh page holds what a fresh plug-in holds: the phrase with the default settings.
      await page.click('#phrase');
      const fresh = await renderOnPage(page);
      const freshOut = path.join(scratch, 'phrase-defaults.wav'), freshStates = path.join(scratch, 'phrase-defaults.csv');
      render('--float', '-o', freshOut, '--states', freshStates);
      compareRenders('the phrase with the default settings', fresh.wav, fresh.csv, fs.readFileSync(freshOut), fs.readFileSync(freshStates).toString());
      check((await page.evaluate(`document.querySelector('.select.preset').getAttribute('aria-valuetext')`)) === 'Default settings', 'a fresh page names its settings "Default settings"');
      // The page remembers its settings (the ADV switch saves them): opened again, the same.
      await page.click('.adv');
      await page.click('.adv');
      await page.open(server.url);
      await page.until('document.body.dataset.ready', 20000, 'the page to load its engine again');
      await page.click('#phrase');
      const again = await renderOnPage(page);
      compareRenders('the phrase with the default settings, the page opened again', again.wav, again.csv, fs.readFileSync(freshOut), fs.readFileSync(freshStates).toString());
      // A control set back to its default (through the normalised trip, a rounding away from
      // the fresh value) is still the default, as in the plug-in.
      for (const id of ['sensitivity', 'attack', 'release']) {
        await page.evaluate(`document.querySelector('.knob[data-parameter="${id}"]').focus()`);
        await page.key('Delete');
      }
      check((await page.evaluate(`document.querySelector('.select.preset').getAttribute('aria-valuetext')`)) === 'Default settings', 'controls set back to their defaults still name "Default settings"');

      const programs = JSON.parse(execFileSync(args['panel-values']).toString()).programs;
      for (let k = 0; k < programs.length; ++k) {
        await choosePreset(page, k);
        await page.click('#phrase');
        const { wav, csv } = await renderOnPage(page);
        const out = path.join(scratch, `phrase-${k}.wav`), states = path.join(scratch, `phrase-${k}.csv`);
        render('--preset', String(k), '--float', '-o', out, '--states', states);
        compareRenders(`the phrase with "${programs[k].name}"`, wav, csv, fs.readFileSync(out), fs.readFileSync(states).toString());
        // The page as the user's guide shows it (which takes pictures up to 800 pixels high):
        // the first preset, the phrase rendered.
        if (k === 0 && browserName === 'chromium') await page.screenshot(path.join(scratch, 'page.png'), 'main', 12, 0.9);
      }

      // A recording: another take of the phrase as a 24-bit file, with Growl turned up by a
      // drag and the mode changed in the menu.
      const take = path.join(scratch, 'take-48k.wav');
      render('--seed', '7', '--dry', take);
      await choosePreset(page, 0);
      await setFile(page, take);
      await page.until(`document.getElementById('clip').textContent.startsWith('take-48k.wav: 29.0 s, mono, 48000 Hz')`, 20000, 'the recording to load');
      const growl = await page.centreOf('.knob[data-parameter="growl"] canvas');
      await page.mouse('mousePressed', growl.x, growl.top + 28);
      await page.mouse('mouseMoved', growl.x, growl.top + 28 - 61);
      await page.mouse('mouseReleased', growl.x, growl.top + 28 - 61);
      await page.click('.select.harmonic');
      await page.click('#list-harmonic-mode li:nth-child(3)');
      const growlValue = await page.evaluate(`Number(document.querySelector('.knob[data-parameter="growl"]').getAttribute('aria-valuenow'))`);
      check(growlValue > 0.15 + 0.3, 'the drag moved Growl', String(growlValue));
      const { wav, csv } = await renderOnPage(page);
      const out = path.join(scratch, 'take-out.wav'), states = path.join(scratch, 'take-out.csv');
      render(take, '--preset', '0', '--set', `growl=${growlValue}`, '--set', 'harmonic_mode=octave', '--float', '-o', out, '--states', states);
      compareRenders(`a 24-bit 48 kHz recording with Growl at ${growlValue} and Octave mode`, wav, csv, fs.readFileSync(out), fs.readFileSync(states).toString());

      // A stereo recording at 44.1 kHz: two takes, one per channel, and another program.
      const left = path.join(scratch, 'left.wav'), right = path.join(scratch, 'right.wav'), stereo = path.join(scratch, 'stereo-44k.wav');
      render('--seed', '9', '--rate', '44100', '--dry', left);
      render('--seed', '11', '--rate', '44100', '--dry', right);
      fs.writeFileSync(stereo, interleave24(wavData(fs.readFileSync(left)), wavData(fs.readFileSync(right))));
      await choosePreset(page, 3);
      await setFile(page, stereo);
      await page.until(`document.getElementById('clip').textContent.startsWith('stereo-44k.wav: 29.0 s, stereo, 44100 Hz')`, 20000, 'the stereo recording to load');
      const stereoRender = await renderOnPage(page);
      const stereoOut = path.join(scratch, 'stereo-out.wav'), stereoStates = path.join(scratch, 'stereo-out.csv');
      render(stereo, '--preset', '3', '--float', '-o', stereoOut, '--states', stereoStates);
      compareRenders(`a stereo 44.1 kHz recording with "${programs[3].name}"`, stereoRender.wav, stereoRender.csv, fs.readFileSync(stereoOut), fs.readFileSync(stereoStates).toString());
    });
  },

  // The live path: the phrase on the input (Chromium's fake capture device; in Firefox and
  // WebKit a private PulseAudio's test guitar, fed once the input is open), the engine in the
  // worklet.
  async live() {
    // Chromium's fake capture device reads 16-bit PCM: the render tool's 24-bit phrase, rounded.
    const dry = path.join(scratch, 'phrase-dry.wav'), phrase = path.join(scratch, 'phrase-dry-16.wav');
    render('--dry', dry);
    fs.writeFileSync(phrase, pcm16(wavData(fs.readFileSync(dry))));
    const needs = {
      chromium: ['--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${phrase}`, '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required'],
      firefox: { 'media.navigator.permission.disabled': true, 'media.autoplay.default': 0 },
      webkit: ['--enable-media-stream=true'],
      sound: 'guitar',
    };
    await withPage(needs, async (page, { browser, server, pulse }) => {
      await page.click('#live');
      await page.until(`document.getElementById('live-status').textContent.startsWith('Live')`, 20000, 'the live input to open');
      check(true, 'the live input opens with the worklet running');
      pulse?.feed(phrase);
      const latency = await page.evaluate(`({ ...document.getElementById('latency').dataset, text: document.getElementById('latency').textContent })`);
      if (browserName === 'chromium')
        check(Number(latency.ms) > 0 && Number(latency.ms) < 1000 && !latency.text.includes('not reported'), 'the latency the browser reports is shown', `${latency.text}`);
      else {
        // These browsers report less (Firefox and WebKit give the track no latency): each part
        // is a number only when measured.
        const numbers = latency.text.match(/[0-9.]+ ms/g) || [];
        const measured = ['inputMs', 'outputMs'].filter((k) => k in latency);
        check(numbers.length === measured.length + (measured.length === 2 ? 1 : 0)
          && latency.text.includes('input latency not reported') === !('inputMs' in latency)
          && latency.text.includes('output latency not reported') === !('outputMs' in latency),
          'the latency shows only what the browser measured', latency.text);
      }
      await page.until(`document.querySelector('.lamp-word').textContent === 'SUSTAIN'`, 25000, 'the lamp to reach SUSTAIN');
      check(true, 'the lamp reaches SUSTAIN on the held low E');
      // The level shown is the last report's (a twentieth of a second); through a sound server
      // one report may fall on a moment the input delivered nothing (once in WebKit, seen as a
      // peak of 0 on the held note): the output must sound within the next few reports.
      const sounds = await page.until(`Number(document.getElementById('out-level').dataset.peak) > 0.01`, 3000).then(() => true, () => false);
      const levels = await page.evaluate(`['in-level', 'out-level'].map((id) => document.getElementById(id).textContent).join(' in, ') + ' out'`);
      check(sounds, 'the output is not silent', levels);
      await new Promise((r) => setTimeout(r, 1000));
      const dropouts = await page.evaluate(`Number(document.getElementById('dropouts').textContent)`);
      check(dropouts === 0, 'no dropouts reported', String(dropouts));
      await page.click('#stop');
      // The cases below stand in for other browsers by patching Chromium's measurements; the
      // other engines are measured as they are, above.
      if (browserName !== 'chromium') return;

      // Browsers that measure less: what they do not report is named, never shown as a number.
      const noInputLatency = `{ const settings = MediaStreamTrack.prototype.getSettings;
        MediaStreamTrack.prototype.getSettings = function () { const s = settings.call(this); delete s.latency; return s; }; }`;
      const latencyCases = [
        { browser: 'no input latency reported', script: noInputLatency, input: null, output: latency.outputMs },
        { browser: 'no input latency, an output latency of 0 (as Firefox without a sound server)',
          script: `${noInputLatency} for (const name of ['outputLatency', 'baseLatency']) Object.defineProperty(AudioContext.prototype, name, { get: () => 0, configurable: true });`,
          input: null, output: null },
        { browser: 'no input latency, no outputLatency, a base latency (as WebKit)',
          script: `${noInputLatency} delete AudioContext.prototype.outputLatency; Object.defineProperty(AudioContext.prototype, 'baseLatency', { get: () => 0.0029, configurable: true });`,
          input: null, output: null },
      ];
      for (const c of latencyCases) {
        const patched = await openPatched(browser, server, c.script);
        await patched.click('#live');
        await patched.until(`document.getElementById('live-status').textContent.startsWith('Live')`, 20000, 'the live input to open');
        const shown = await patched.evaluate(`document.getElementById('latency').textContent`);
        const expected = [c.input === null ? 'input latency not reported by this browser' : `input ${c.input} ms`,
          c.output === null ? 'output latency not reported by this browser' : `output ${c.output} ms`];
        const numbers = shown.match(/[0-9.]+ ms/g) || [];
        const measuredCount = [c.input, c.output].filter((v) => v !== null).length;
        check(expected.every((e) => shown.includes(e)) && numbers.length === measuredCount,
          `a browser with ${c.browser}: the latency shows only what it measured`, shown);
        await patched.click('#stop');
        await checkNoProblems(patched, `a browser with ${c.browser}: `);
      }
    });
  },

  // Drags, wheel, keys, double-clicks and the preset menu set what the plug-in's knobs and
  // programs set, and the knobs show the plug-in's value texts.
  async controls() {
    const expected = JSON.parse(execFileSync(args['panel-values']).toString());
    await withPage({ pictures: true }, async (page, { server }) => {
      await comparePanelPictures(page, server);
      // A fresh page again (the page remembers its settings), every knob visible.
      await page.evaluate('localStorage.clear()');
      await page.open(server.url);
      await page.until('document.body.dataset.ready', 20000, 'the page to load its engine again');
      await page.click('.adv');

      // The value bubble: none on a fresh page; up on a wheel step, as wide as its text and 8
      // pixels a side on every step however many; gone once the steps stop.
      const bubble = () => page.evaluate(`(() => { const b = document.querySelector('.bubble'), text = document.createRange();
        text.selectNodeContents(b);
        return { shown: getComputedStyle(b).display !== 'none', width: b.getBoundingClientRect().width, textWidth: text.getBoundingClientRect().width, text: b.textContent }; })()`);
      check(!(await bubble()).shown, 'the value bubble is hidden on a fresh page');
      const gain = await page.centreOf('.knob[data-parameter="output_gain"] canvas');
      const widths = [];
      for (let step = 0; step < 6; ++step) {
        await page.wheel(gain.x, gain.top + 28, -100);
        const b = await bubble();
        widths.push({ ...b, fits: b.shown && b.width >= b.textWidth + 16 - 0.01 && b.width <= Math.ceil(b.textWidth + 16) + 1 });
      }
      check(widths.every((b) => b.fits), 'six wheel steps: the bubble is up and as wide as its text plus 16 pixels each time',
        widths.map((b) => `"${b.text}" ${b.width} px for ${b.textWidth.toFixed(1)} px of text`).join(', '));
      const hides = await page.until(`getComputedStyle(document.querySelector('.bubble')).display === 'none'`, 5000).then(() => true, () => false);
      check(hides, 'the bubble hides once the wheel stops');
      await page.evaluate(`document.querySelector('.knob[data-parameter="output_gain"]').focus()`);
      await page.key('Delete');
      const read = (id) => page.evaluate(`(() => { const k = document.querySelector('.knob[data-parameter="${id}"]');
        return { value: Number(k.getAttribute('aria-valuenow')), text: k.getAttribute('aria-valuetext'), role: k.getAttribute('role'), label: k.getAttribute('aria-label') }; })()`);
      for (const knob of expected.knobs) {
        const selector = `.knob[data-parameter="${knob.id}"]`;
        const dial = await page.centreOf(`${selector} canvas`);
        const cy = dial.top + 28;
        const reset = async () => { await page.evaluate(`document.querySelector('${selector}').focus()`); await page.key('Delete'); };
        const info = await read(knob.id);
        check(info.role === 'slider' && info.label === knob.caption, `${knob.id}: a slider named "${knob.caption}"`, `${info.role} "${info.label}"`);
        for (const c of knob.cases) {
          for (const by of c.wheelSteps !== 0 ? ['wheel', 'keys'] : ['mouse']) {
            await reset();
            const modifiers = c.shift ? 8 : 0;
            if (c.pixelsUp !== 0) {
              await page.mouse('mousePressed', dial.x, cy, { modifiers });
              await page.mouse('mouseMoved', dial.x, cy - c.pixelsUp, { modifiers });
              await page.mouse('mouseReleased', dial.x, cy - c.pixelsUp, { modifiers });
            }
            for (let i = 0; i < Math.abs(c.wheelSteps); ++i) {
              if (by === 'wheel') await page.wheel(dial.x, cy, c.wheelSteps > 0 ? -100 : 100, modifiers);
              else await page.key(c.wheelSteps > 0 ? 'ArrowUp' : 'ArrowDown', modifiers);
            }
            if (c.doubleClick) await page.doubleClick(dial.x, cy);
            const got = await read(knob.id);
            const gesture = by === 'keys' ? c.gesture.replace('wheel', 'arrow keys') : c.gesture;
            check(Math.fround(got.value) === Math.fround(c.value) && got.text === c.text, `${knob.id}, ${gesture}: ${c.text}`, `page ${got.value} "${got.text}", plug-in ${c.value} "${c.text}"`);
          }
        }
        await reset();
      }

      const ids = Object.keys(expected.programs[0].values);
      for (let k = 0; k < expected.programs.length; ++k) {
        const program = expected.programs[k];
        await choosePreset(page, k);
        const values = await page.evaluate(`Object.fromEntries([...document.querySelectorAll('.knob')].map((e) => [e.dataset.parameter, Number(e.getAttribute('aria-valuenow'))]))`);
        const mode = await page.evaluate(`document.querySelector('.select.harmonic').getAttribute('aria-valuetext')`);
        const wrong = ids.filter((id) => id in values && Math.fround(values[id]) !== Math.fround(program.values[id]));
        const modeNames = ['Natural', 'Fundamental', 'Octave', 'Upper Harmonic'];
        check(wrong.length === 0 && mode === modeNames[program.values.harmonic_mode], `the preset menu's "${program.name}" sets the plug-in program's values`, wrong.map((id) => `${id} ${values[id]} != ${program.values[id]}`).join(', ') + (mode !== modeNames[program.values.harmonic_mode] ? ` mode ${mode}` : ''));
        const shown = await page.evaluate(`document.querySelector('.select.preset').getAttribute('aria-valuetext')`);
        check(shown === program.name, `the preset selector names "${program.name}"`, shown);
      }
      // Keys on the preset selector step through the programs; an edit marks it.
      await page.evaluate(`document.querySelector('.select.preset').focus()`);
      await page.key('Home');
      check((await page.evaluate(`document.querySelector('.select.preset').getAttribute('aria-valuetext')`)) === expected.programs[0].name, 'Home on the preset selector chooses the first program');
      await page.key('ArrowDown');
      check((await page.evaluate(`document.querySelector('.select.preset').getAttribute('aria-valuetext')`)) === expected.programs[1].name, 'Down chooses the next program');
      await page.evaluate(`document.querySelector('.knob[data-parameter="mix"]').focus()`);
      await page.key('ArrowUp');
      check((await page.evaluate(`document.querySelector('.select.preset').getAttribute('aria-valuetext')`)) === `${expected.programs[1].name} *`, 'an edit marks the program as edited');
      check((await page.evaluate(`document.querySelector('.adv').getAttribute('aria-checked')`)) === 'true', 'the ADV switch is a switch that reads on');
    });
  },

  // What a browser or a computer refuses: one message each, and what still works works.
  async refusals() {
    const message = (page) => page.evaluate(`document.getElementById('message').hidden ? '' : document.getElementById('message').textContent`);
    const live = async (page) => {
      await page.click('#live');
      await page.until(`!document.getElementById('message').hidden`, 20000, 'a message');
      return message(page);
    };
    // What each engine can be made to refuse here. No input device: Chromium without its fake
    // device, WebKit on a sound server with an output only; Firefox offers the output's monitor
    // as an input, so it always finds one. A page that is not secure: a name for localhost
    // (Chromium's host rules, Firefox's local domains); MiniBrowser has no way to name one. The
    // input refused: Chromium's headless permission prompt says no; Firefox's prompt is never
    // answered and its WebDriver BiDi cannot set the microphone's permission ("unsupported");
    // WebKit's automation allows every input. An audio start that never settles: a patch of
    // the browser's functions before the page runs, which WebDriver classic (WebKit) cannot make.
    const can = {
      noInput: browserName !== 'firefox',
      insecure: browserName !== 'webkit',
      refused: browserName === 'chromium',
      hangs: browserName !== 'webkit',
    };
    check(true, `${browserName} is tested for ${Object.keys(can).filter((k) => can[k]).join(', ')}`);

    // No capture device at all; and, in the same browser, the page served over plain http to
    // another computer: no worklet, but it still renders.
    const needs = {
      chromium: ['--host-resolver-rules=MAP squalion.test 127.0.0.1'],
      firefox: { 'network.dns.localDomains': 'squalion.test', 'media.navigator.permission.disabled': true, 'media.autoplay.default': 0 },
      webkit: ['--enable-media-stream=true'],
      sound: 'no input',
    };
    await withPage(needs, async (page, { browser, server }) => {
      if (can.noInput) {
        const text = await live(page);
        check(text.startsWith('No audio input was found.'), 'no input device: one message', text);
      }
      if (!can.insecure) return;
      const insecure = await browser.newPage();
      await insecure.open(server.url.replace('localhost', 'squalion.test'));
      await insecure.until('document.body.dataset.ready', 20000, 'the insecure page to load its engine');
      const missing = await message(insecure);
      check(missing.includes('lacks AudioWorklet') && missing.includes('https://'), 'a page that is not secure says which feature is missing', missing);
      check(await insecure.evaluate(`document.getElementById('live').disabled`), 'and offers no live playing');
      await insecure.click('#phrase');
      const { wav } = await renderOnPage(insecure);
      check(wavData(wav).words.length === 29 * 48000, 'but renders the phrase');
      await checkNoProblems(insecure, 'the insecure page: ');
    });
    if (can.refused) {
      await withPage({ chromium: ['--use-fake-device-for-media-stream'] }, async (page) => {
        const text = await live(page);
        check(text.startsWith('The browser was not allowed to use the audio input.'), 'the input refused: one message', text);
      });
    }
    if (!can.hangs) return;
    // An audio start that never settles (Firefox without a sound server leaves resume() pending
    // for ever): one message after a few seconds, the next press tries again, renders still work.
    const neverSettles = 'function () { return new Promise(() => {}); }';
    const hangs = [
      { what: 'the audio output never starts', message: 'The audio output did not start within',
        script: `Object.defineProperty(BaseAudioContext.prototype, 'state', { get: () => 'suspended', configurable: true });
                 AudioContext.prototype.resume = ${neverSettles};` },
      { what: 'the audio worklet never loads', message: 'The audio engine did not start within',
        script: `AudioWorklet.prototype.addModule = ${neverSettles};` },
    ];
    await withPage({ sound: 'no input' }, async (page, { browser, server }) => {
      for (const c of hangs) {
        const hung = await openPatched(browser, server, c.script);
        await hung.click('#phrase');
        for (const press of ['Play', 'Play again']) {
          await hung.evaluate(`document.getElementById('message').hidden = true`);
          await hung.click('#play');
          const said = await hung.until(`!document.getElementById('message').hidden`, 30000).then(() => true, () => false);
          const text = said ? await message(hung) : 'no message in 30 s';
          check(text.startsWith(c.message) && text.split('. ').length <= 2 && text.endsWith('Render still works.'),
            `${c.what}, ${press}: one message`, text);
        }
        check(!(await hung.evaluate(`document.getElementById('play').disabled`)) && !(await hung.evaluate(`document.getElementById('live').disabled`)),
          `${c.what}: Play and Play live stay offered`);
        const { wav } = await renderOnPage(hung);
        check(wavData(wav).words.length === 29 * 48000, `${c.what}: the phrase still renders`);
        await checkNoProblems(hung, `${c.what}: `);
      }
    });
  },

  // Bad files: one message each, the recording already open stays, the page still renders.
  async 'bad-files'() {
    const good = path.join(scratch, 'good.wav');
    render('--dry', good, '--rate', '44100');
    const make = (name, bytes) => { const p = path.join(scratch, name); fs.writeFileSync(p, bytes); return p; };
    const goodBytes = fs.readFileSync(good);
    const eightChannels = pcm16({ channels: 8, rate: 48000, bits: 24, raw: Buffer.alloc(8 * 4800 * 3) });
    const flac = path.join(scratch, 'good.flac');
    render('--dry', flac, '--rate', '44100');
    const flacBytes = fs.readFileSync(flac);
    const huge = path.join(scratch, 'huge.wav');
    fs.writeFileSync(huge, goodBytes.subarray(0, 64));
    fs.truncateSync(huge, 3 * 1024 ** 3); // sparse: no disk used
    const cases = [
      { file: make('empty.wav', Buffer.alloc(0)), message: 'is empty' },
      { file: make('truncated.wav', goodBytes.subarray(0, Math.floor(goodBytes.length / 2))), message: 'is cut short' },
      { file: make('truncated.flac', flacBytes.subarray(0, Math.floor(flacBytes.length / 2))), message: 'is cut short' },
      { file: make('notes.mp3', Buffer.from('These are not the sounds you are looking for.\n'.repeat(40))), message: 'is not audio' },
      { file: make('noise.ogg', Buffer.from(Array.from({ length: 5000 }, (_, i) => (i * 7919) & 255))), message: 'is not audio' },
      { file: make('eight.wav', eightChannels), message: 'has 8 channels' },
      { file: huge, message: 'is too large for this page' },
    ];
    await withPage({}, async (page) => {
      await setFile(page, good);
      await page.until(`document.getElementById('clip').textContent.startsWith('good.wav')`, 20000, 'the good file to load');
      for (const c of cases) {
        await page.evaluate(`document.getElementById('message').hidden = true`);
        await setFile(page, c.file);
        await page.until(`!document.getElementById('message').hidden && document.getElementById('message').dataset.kind === 'problem'`, 20000, `a message for ${path.basename(c.file)}`);
        const message = await page.evaluate(`document.getElementById('message').textContent`);
        const clip = await page.evaluate(`document.getElementById('clip').textContent`);
        check(message.includes(path.basename(c.file)) && message.includes(c.message) && message.split('. ').length <= 2,
          `${path.basename(c.file)}: one clear message`, message);
        check(clip.startsWith('good.wav'), `${path.basename(c.file)}: the open recording stays`, clip);
      }

      // Valid files laid out otherwise than the common way open and render as the render tool
      // reads them.
      const layouts = [
        { file: make('fmt-after-data.wav', reorderedWav(goodBytes, ['data', 'fmt '])), clip: 'fmt-after-data.wav: 29.0 s, mono, 44100 Hz' },
        { file: make('rf64.wav', asRf64(goodBytes)), clip: 'rf64.wav: 29.0 s, mono, 44100 Hz' },
      ];
      for (const c of layouts) {
        const name = path.basename(c.file);
        await page.evaluate(`document.getElementById('message').hidden = true`);
        await setFile(page, c.file);
        await page.until(`document.getElementById('clip').textContent.startsWith('${name}') || (!document.getElementById('message').hidden && document.getElementById('message').dataset.kind === 'problem')`, 20000, `${name} to load`);
        const clip = await page.evaluate(`document.getElementById('clip').textContent`);
        check(clip === c.clip, `${name}: opens`, `${clip}; message: ${await page.evaluate(`document.getElementById('message').textContent`)}`);
        if (clip !== c.clip) continue;
        const { wav, csv } = await renderOnPage(page);
        const out = path.join(scratch, `${name}-out.wav`), states = path.join(scratch, `${name}-out.csv`);
        render(c.file, '--float', '-o', out, '--states', states);
        compareRenders(name, wav, csv, fs.readFileSync(out), fs.readFileSync(states).toString());
      }

      await page.click('#phrase');
      const { wav } = await renderOnPage(page);
      check(wavData(wav).words.length === 29 * 48000, 'after them all the page still renders the phrase');
    });
    fs.rmSync(huge);
  },
};

if (!groups[group]) {
  console.error(`web-test.mjs: no group '${group}' (${Object.keys(groups).join(', ')})`);
  process.exit(2);
}
try {
  await groups[group]();
} catch (error) {
  check(false, `${group} ran to its end`, error.stack || String(error));
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
