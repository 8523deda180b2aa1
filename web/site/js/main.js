// The page's one owner of state: the controls' values, the mode, the recording, the live
// graph. The panel shows and edits the values through it; the worklet gets every change.

import { compileEngine, EngineModule, report } from './engine.js';
import { Panel } from './panel.js';
import { Strip, stateNames } from './strip.js';
import { readRecording, floatWav, FileProblem } from './audiofile.js';

const $ = (id) => document.getElementById(id);
const blockSize = 256; // the render tool's block
const storageKey = 'squalion.settings';

const state = {
  module: null, // EngineModule on this thread: tables, texts, offline renders
  compiled: null, // the compiled WebAssembly module, for the worklet
  parameters: [],
  presets: [],
  values: [],
  advanced: false,
  program: -1, // the program last chosen, -1 for none
  clip: null, // { name, sampleRate, channels }
  context: null,
  node: null,
  source: null, // what feeds the node: the live input or a file
  stream: null,
  starting: null, // the start of the live graph under way, a promise of true or false
  rendering: false,
  cannotPlay: false, // no audio worklets in this browser: recordings render, nothing plays
};

//==============================================================================
// Messages: one clear sentence, the page keeps working.

function showMessage(text, kind = 'problem') {
  const box = $('message');
  box.textContent = text;
  box.dataset.kind = kind;
  box.hidden = !text;
}

function fail(text) {
  showMessage(text);
  return false;
}

//==============================================================================
// What the browser must offer.

/** What this browser lacks of what the engine needs (WebAssembly with SIMD: nothing runs
    without it) and of what playing needs (audio worklets, only given to secure pages). */
function missingFeatures() {
  const engine = [], playing = [];
  if (typeof WebAssembly !== 'object') engine.push('WebAssembly');
  else {
    // (module (func (result v128) i32.const 0 i8x16.splat i8x16.popcnt))
    const simd = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);
    if (!WebAssembly.validate(simd)) engine.push('WebAssembly SIMD');
  }
  if (typeof OfflineAudioContext !== 'function') engine.push('Web Audio');
  const worklet = typeof AudioWorkletNode === 'function' && typeof BaseAudioContext === 'function' && 'audioWorklet' in BaseAudioContext.prototype;
  if (!worklet) playing.push(window.isSecureContext ? 'AudioWorklet' : 'AudioWorklet, which browsers give only to pages from https:// or http://localhost');
  return { engine, playing };
}

//==============================================================================
// The controls' values.

/** As the plug-in tells whether its controls hold a program: within a quarter of a step.
    Values sit on the grid, and the quarter absorbs the rounding of the normalised round trip
    (a fresh control holds its default itself, a double-click sets it through that trip). */
function valuesEqual(a, b) {
  return a.every((v, i) => Math.abs(v - b[i]) <= state.parameters[i].interval * 0.25);
}

function presetIndex() {
  const matching = state.presets.findIndex((p) => valuesEqual(p.values, state.values));
  return matching >= 0 ? matching : state.program;
}

function presetText() {
  const matching = state.presets.findIndex((p) => valuesEqual(p.values, state.values));
  if (matching >= 0) return state.presets[matching].name;
  if (state.program >= 0) return `${state.presets[state.program].name} *`;
  const defaults = state.parameters.map((p) => p.initialValue);
  return valuesEqual(defaults, state.values) ? 'Default settings' : 'Default settings *';
}

function save() {
  try {
    localStorage.setItem(storageKey, JSON.stringify({ values: state.values, advanced: state.advanced, program: state.program }));
  } catch {
    // Storage off or full: the page still works, it only forgets.
  }
}

function restore() {
  // What a fresh plug-in holds, so that a render with the default settings is the render
  // tool's without a preset, to the bit.
  state.values = state.parameters.map((p) => p.initialValue);
  try {
    const saved = JSON.parse(localStorage.getItem(storageKey) || 'null');
    if (saved && Array.isArray(saved.values) && saved.values.length === state.values.length)
      // A control never moved keeps the value a fresh plug-in holds (the normalised trip
      // would move it a rounding away); any other goes onto its parameter's grid.
      state.values = saved.values.map((v, i) => (Number(v) === state.parameters[i].initialValue ? Number(v) : state.module.storedValue(i, Number(v))));
    if (saved) {
      state.advanced = saved.advanced === true;
      state.program = Number.isInteger(saved.program) && saved.program < state.presets.length ? saved.program : -1;
    }
  } catch {
    // A damaged entry: the defaults.
  }
}

function setValue(index, value) {
  const stored = state.module.storedValue(index, value);
  state.values[index] = stored;
  state.node?.port.postMessage({ type: 'parameter', index, value: stored });
  panel.refresh();
  save();
}

function choosePreset(k) {
  state.program = k;
  state.presets[k].values.forEach((v, i) => {
    state.values[i] = v;
    state.node?.port.postMessage({ type: 'parameter', index: i, value: v });
  });
  panel.refresh();
  save();
}

//==============================================================================
// The live graph: one AudioContext, the engine in a worklet, one source at a time.

/** How long a step of starting audio may take. A browser without a working sound output (a
    Linux without a sound server, say) may leave resume() or the worklet's start pending for
    ever; the page then says so instead of silently doing nothing. */
const audioStartSeconds = 5;

class AudioStartTimeout extends Error {
  constructor(part) {
    super(`the ${part} did not start`);
    this.part = part;
  }
}

/** The promise's result, or an AudioStartTimeout once audioStartSeconds have passed. */
function within(promise, part) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new AudioStartTimeout(part)), audioStartSeconds * 1000);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

/** Lets go of the context and the engine node (a start that failed or an engine that stopped):
    the next Play starts afresh. */
function closeGraph() {
  stopSource();
  state.node?.disconnect();
  state.node = null;
  // Not awaited: a context that never started may never close either.
  state.context?.close().catch(() => {});
  state.context = null;
}

function audioDidNotStart(error) {
  closeGraph();
  if (error.part === 'audio output')
    return fail(`The audio output did not start within ${audioStartSeconds} seconds (does this computer have a working sound device?); check its sound output and try again. Render still works.`);
  return fail(`The audio engine did not start within ${audioStartSeconds} seconds on the browser's audio thread; try again or reload the page. Render still works.`);
}

/** The context running with the engine in it, or false after one message. Presses while a
    start is under way wait for that start. */
function liveGraph() {
  if (!state.starting) state.starting = openGraph().finally(() => { state.starting = null; });
  return state.starting;
}

async function openGraph() {
  try {
    if (state.context && state.node) {
      if (state.context.state !== 'running') await within(state.context.resume(), 'audio output');
      return true;
    }
    return await newGraph();
  } catch (error) {
    if (error instanceof AudioStartTimeout) return audioDidNotStart(error);
    throw error;
  }
}

async function newGraph() {
  let context;
  try {
    context = new AudioContext({ latencyHint: 'interactive' });
  } catch (error) {
    return fail(`The audio output could not be opened (${error.message || error.name}); check the computer's sound output and try again. Render still works.`);
  }
  if (!state.module.acceptsRate(context.sampleRate)) {
    context.close().catch(() => {});
    return fail(`The audio device runs at ${context.sampleRate} Hz; the engine runs at 8 kHz to 768 kHz. Choose another rate for the device in your system's sound settings.`);
  }
  let node;
  try {
    await within(context.audioWorklet.addModule('js/worklet.js'), 'audio engine');
    const options = (engine) => ({
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      processorOptions: { ...engine, values: state.values.slice() },
    });
    try {
      node = new AudioWorkletNode(context, 'squalion', options({ module: state.compiled }));
    } catch (error) {
      // A browser that cannot hand a compiled module to the audio thread gets the bytes.
      if (error.name !== 'DataCloneError') throw error;
      node = new AudioWorkletNode(context, 'squalion', options({ bytes: state.compiled.bytes }));
    }
  } catch (error) {
    context.close().catch(() => {});
    if (error instanceof AudioStartTimeout) throw error;
    return fail(`The audio engine could not be started in this browser (${error.message}).`);
  }
  // Messages from a node the page has already let go of (a start that came too late) are dropped.
  const ready = new Promise((resolve) => {
    node.port.onmessage = (event) => {
      const m = event.data;
      if (m.type === 'ready') resolve(true);
      else if (m.type === 'error') {
        resolve(false);
        if (state.node === node) onWorkletError(m);
      } else if (m.type === 'report' && state.node === node) onReport(m);
    };
  });
  node.onprocessorerror = () => {
    if (state.node === node) onWorkletError({ what: 'engine', message: 'the audio thread stopped' });
  };
  node.connect(context.destination);
  state.context = context;
  state.node = node;
  if (!(await within(ready, 'audio engine'))) return false;
  if (context.state !== 'running') await within(context.resume(), 'audio output');
  $('rate').textContent = `${context.sampleRate} Hz`;
  return true;
}

function onWorkletError(m) {
  if (m.what === 'rate') fail(`The audio device runs at ${m.sampleRate} Hz; the engine refuses that rate. Choose 44.1 or 48 kHz for the device.`);
  else fail(`The engine stopped on the audio thread (${m.message}). Reload the page to start again.`);
  closeGraph();
}

function onReport(m) {
  if (!state.context) return; // a report that crossed the engine's stop
  const t = m.frame / state.context.sampleRate;
  panel.setLamp(m.state);
  strip.add(t, m.state, m.inputPeak, m.outputPeak);
  strip.draw();
  const db = (peak) => (peak > 0 ? `${(20 * Math.log10(peak)).toFixed(1)} dBFS` : 'silence');
  $('in-level').textContent = db(m.inputPeak);
  $('out-level').textContent = db(m.outputPeak);
  $('out-level').dataset.peak = String(m.outputPeak);
  $('engine-state').textContent = stateNames[m.state] ?? '?';
  $('engine-state').dataset.state = String(m.state);
  $('pitch').textContent = m.locked ? `${m.targetHz.toFixed(1)} Hz` : '–';
  $('dropouts').textContent = String(m.dropouts);
  $('dropouts').dataset.jump = String(m.lastJump);
}

function stopSource() {
  if (state.source) {
    try {
      state.source.stop?.();
    } catch {
      // already stopped
    }
    state.source.disconnect();
    state.source = null;
  }
  state.stream?.getTracks().forEach((track) => track.stop());
  state.stream = null;
  $('live-status').textContent = '';
  $('stop').disabled = true;
  document.body.dataset.playing = '';
}

async function startLive() {
  showMessage('');
  if (!navigator.mediaDevices?.getUserMedia) return fail('This browser gives the page no audio input (it needs https:// or http://localhost).');
  if (!(await liveGraph())) return false;
  stopSource();
  const deviceId = $('input-device').value;
  let stream;
  try {
    stream = await navigator.mediaDevices.getUserMedia({
      audio: {
        deviceId: deviceId ? { exact: deviceId } : undefined,
        echoCancellation: false,
        noiseSuppression: false,
        autoGainControl: false,
        channelCount: 1,
      },
    });
  } catch (error) {
    if (error.name === 'NotAllowedError' || error.name === 'SecurityError')
      return fail('The browser was not allowed to use the audio input. Allow the microphone for this page (the icon in the address bar) and press Play live again.');
    if (error.name === 'NotFoundError' || error.name === 'OverconstrainedError')
      return fail('No audio input was found. Connect your audio interface (or choose another input) and press Play live again.');
    return fail(`The audio input could not be opened (${error.message || error.name}).`);
  }
  const track = stream.getAudioTracks()[0];
  if (!track) {
    stream.getTracks().forEach((t) => t.stop());
    return fail('The audio input delivered no sound track. Choose another input.');
  }
  state.stream = stream;
  state.source = state.context.createMediaStreamSource(stream);
  state.source.connect(state.node);
  state.node.port.postMessage({ type: 'count-dropouts' });
  track.addEventListener('ended', () => {
    if (state.stream === stream) {
      stopSource();
      fail('The audio input went away (unplugged?). Connect it and press Play live again.');
    }
  });
  await listInputs();
  showLatency(track);
  $('live-status').textContent = `Live: ${track.label || 'audio input'}`;
  $('stop').disabled = false;
  document.body.dataset.playing = 'live';
  return true;
}

/** The latency as the browser measures it, and nothing else: a browser that reports no input
    latency (the track's setting) or no output latency (the context's outputLatency; 0 is no
    measurement either) is named, rather than a made-up zero or the context's own buffering
    taken for the device's. */
function showLatency(track) {
  const measured = (seconds) => typeof seconds === 'number' && Number.isFinite(seconds) && seconds > 0;
  const input = track.getSettings().latency;
  const output = state.context.outputLatency;
  const inputMs = measured(input) ? input * 1000 : null;
  // The context's buffering adds to the device's output latency, but is no measurement of it.
  const outputMs = measured(output) ? (output + (measured(state.context.baseLatency) ? state.context.baseLatency : 0)) * 1000 : null;
  const parts = [
    inputMs !== null ? `input ${inputMs.toFixed(1)} ms` : 'input latency not reported by this browser',
    outputMs !== null ? `output ${outputMs.toFixed(1)} ms` : 'output latency not reported by this browser',
  ];
  const element = $('latency');
  if (inputMs !== null && outputMs !== null) {
    element.textContent = `${(inputMs + outputMs).toFixed(1)} ms (${parts.join(', ')}, as the browser reports)`;
    element.dataset.ms = (inputMs + outputMs).toFixed(1);
  } else {
    element.textContent = inputMs !== null || outputMs !== null ? `${parts.join('; ')} (as the browser reports)` : parts.join('; ');
    delete element.dataset.ms;
  }
  if (inputMs !== null) element.dataset.inputMs = inputMs.toFixed(1);
  else delete element.dataset.inputMs;
  if (outputMs !== null) element.dataset.outputMs = outputMs.toFixed(1);
  else delete element.dataset.outputMs;
}

async function listInputs() {
  const select = $('input-device');
  try {
    const devices = (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audioinput');
    const chosen = select.value;
    select.replaceChildren(new Option('Default input', ''));
    devices.forEach((d, i) => select.add(new Option(d.label || `Input ${i + 1}`, d.deviceId)));
    select.value = [...select.options].some((o) => o.value === chosen) ? chosen : '';
  } catch {
    // No list: the default input is still there.
  }
}

//==============================================================================
// A recording: from a file or the built-in phrase.

function describeClip(clip) {
  const seconds = clip.channels[0].length / clip.sampleRate;
  const channels = clip.channels.length === 1 ? 'mono' : 'stereo';
  return `${clip.name}: ${seconds.toFixed(1)} s, ${channels}, ${clip.sampleRate} Hz`;
}

function useClip(clip) {
  state.clip = clip;
  $('clip').textContent = describeClip(clip);
  $('play').disabled = state.cannotPlay === true;
  $('render').disabled = false;
  clearDownloads();
}

async function openFile(file) {
  if (state.rendering) return fail('A render is running; wait for it or let it finish before opening another file.');
  showMessage('Reading ' + file.name + ' …', 'info');
  let clip;
  try {
    clip = await readRecording(file);
  } catch (error) {
    return fail(error instanceof FileProblem ? `${error.message}.` : `${file.name} could not be read (${error.message}).`);
  }
  if (!state.module.acceptsRate(clip.sampleRate))
    return fail(`${file.name} is at ${clip.sampleRate} Hz; the engine runs at 8 kHz to 768 kHz.`);
  showMessage('');
  useClip(clip);
  return true;
}

function usePhrase() {
  showMessage('');
  useClip({ name: 'Built-in phrase', phrase: true, sampleRate: 48000, channels: [state.module.phrase(48000)] });
}

async function playClip() {
  if (!state.clip) return false;
  showMessage('');
  if (!(await liveGraph())) return false;
  stopSource();
  const clip = state.clip;
  let buffer;
  try {
    buffer = state.context.createBuffer(clip.channels.length, clip.channels[0].length, clip.sampleRate);
    clip.channels.forEach((c, ch) => buffer.copyToChannel(c, ch));
  } catch (error) {
    return fail(`There is not enough memory to play ${clip.name} (${error.message}); Render still works.`);
  }
  const source = state.context.createBufferSource();
  source.buffer = buffer;
  source.loop = $('loop').checked;
  source.onended = () => {
    if (state.source === source) stopSource();
  };
  source.connect(state.node);
  state.node.port.postMessage({ type: 'count-dropouts' });
  source.start();
  state.source = source;
  $('live-status').textContent = `Playing: ${clip.name}${source.loop ? ' (loop)' : ''}`;
  $('stop').disabled = false;
  document.body.dataset.playing = 'file';
  return true;
}

//==============================================================================
// Offline render: as fast as the engine runs, in slices so that the page stays responsive.

function clearDownloads() {
  for (const link of [$('download-wav'), $('download-csv')]) {
    if (link.href) URL.revokeObjectURL(link.href);
    link.removeAttribute('href');
    link.hidden = true;
  }
  $('render-status').textContent = '';
}

const yieldToPage = () => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve();
  channel.port2.postMessage(null);
});

async function render() {
  if (!state.clip || state.rendering) return false;
  showMessage('');
  clearDownloads();
  const clip = state.clip;
  const numChannels = clip.channels.length, total = clip.channels[0].length, rate = clip.sampleRate;
  let engine, outputs;
  try {
    outputs = clip.channels.map(() => new Float32Array(total));
    engine = state.module.createEngine();
  } catch (error) {
    return fail(`There is not enough memory for this render (${error.message}).`);
  }
  state.values.forEach((v, i) => engine.holdParameter(i, v));
  if (!engine.prepare(rate, blockSize)) {
    engine.destroy();
    return fail(`The engine refuses ${rate} Hz.`);
  }
  state.rendering = true;
  document.body.dataset.rendering = 'yes';
  $('render').disabled = true;
  const progress = $('progress');
  progress.value = 0;
  progress.hidden = false;
  const rows = ['time_s,state,state_name,pitch_hz,pitch_valid,pitch_confidence,target_hz'];
  const points = [];
  const started = performance.now();
  let busy = 0;
  try {
    for (let position = 0; position < total;) {
      const sliceStart = performance.now();
      while (position < total && performance.now() - sliceStart < 40) {
        const n = Math.min(blockSize, total - position);
        const views = engine.channelViews(n);
        for (let ch = 0; ch < numChannels; ++ch) views[ch].set(clip.channels[ch].subarray(position, position + n));
        engine.process(numChannels, numChannels, n);
        for (let ch = 0; ch < numChannels; ++ch) outputs[ch].set(views[ch], position);
        position += n;
        const r = engine.reportView();
        rows.push(state.module.stateRow(engine, position, rate));
        if (r[report.blocks] * blockSize >= rate / 20 || position === total) {
          points.push({ t: position / rate, state: r[report.state], input: r[report.inputPeak], output: r[report.outputPeak] });
          engine.clearPeaks();
        }
      }
      busy += performance.now() - sliceStart;
      progress.value = position / total;
      $('render-status').textContent = `Rendering … ${Math.floor((100 * position) / total)} %`;
      await yieldToPage();
    }
  } catch (error) {
    fail(`The render stopped (${error.message}).`);
    return false;
  } finally {
    engine.destroy();
    state.rendering = false;
    document.body.dataset.rendering = '';
    $('render').disabled = false;
    progress.hidden = true;
  }
  const elapsed = (performance.now() - started) / 1000;
  const seconds = total / rate;
  const base = clip.phrase ? 'phrase' : clip.name.replace(/\.[^.]*$/, '');
  let file;
  try {
    file = new Blob([floatWav(outputs, rate)], { type: 'audio/wav' });
  } catch (error) {
    return fail(`The render is done, but there is not enough memory to write it as a file (${error.message}). Render a shorter recording.`);
  }
  const wav = $('download-wav');
  wav.href = URL.createObjectURL(file);
  wav.download = `${base}-squalion.wav`;
  wav.hidden = false;
  const csv = $('download-csv');
  csv.href = URL.createObjectURL(new Blob([rows.join('\r\n') + '\r\n'], { type: 'text/csv' }));
  csv.download = `${base}-squalion-states.csv`;
  csv.hidden = false;
  const status = $('render-status');
  status.textContent = `Rendered ${seconds.toFixed(1)} s in ${elapsed.toFixed(2)} s (${(seconds / Math.max(busy / 1000, 1e-6)).toFixed(0)}× real time)`;
  status.dataset.engineSeconds = (busy / 1000).toFixed(4);
  status.dataset.audioSeconds = seconds.toFixed(4);
  strip.show(points);
  return true;
}

//==============================================================================
// About.

function openAbout() {
  $('about').showModal();
}

//==============================================================================

let panel, strip;

async function start() {
  const missing = missingFeatures();
  if (missing.engine.length) {
    document.body.dataset.ready = 'unsupported';
    return fail(`This browser lacks ${missing.engine.join(' and ')}, which Squalion needs. Current Chrome, Edge, Firefox and Safari have them.`);
  }
  try {
    state.compiled = await compileEngine('squalion.wasm');
    state.module = await EngineModule.instantiate(state.compiled);
  } catch (error) {
    document.body.dataset.ready = 'failed';
    return fail(`The engine could not be loaded (${error.message}). Reload the page.`);
  }
  state.parameters = state.module.parameters();
  state.presets = state.module.presets();
  restore();

  const images = {
    knob: await loadImage('images/knob.png'),
    backgroundUrl: 'images/bg.png',
    backgroundAdvancedUrl: 'images/bg-adv.png',
  };
  panel = new Panel($('panel'), {
    module: state.module,
    value: (i) => state.values[i],
    setValue,
    get advanced() { return state.advanced; },
    setAdvanced(on) {
      state.advanced = on;
      panel.layout();
      save();
    },
    presetNames: state.presets.map((p) => p.name),
    presetIndex,
    presetText,
    choosePreset,
    openAbout,
  }, state.parameters, images);
  strip = new Strip($('strip'));
  strip.draw();

  $('live').addEventListener('click', startLive);
  $('input-device').addEventListener('change', () => { if (state.stream) startLive(); });
  $('stop').addEventListener('click', stopSource);
  $('phrase').addEventListener('click', usePhrase);
  $('file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) openFile(file);
  });
  $('play').addEventListener('click', playClip);
  $('render').addEventListener('click', render);
  $('loop').addEventListener('change', () => { if (state.source?.loop !== undefined) state.source.loop = $('loop').checked; });
  $('about-close').addEventListener('click', () => $('about').close());
  $('about').addEventListener('click', (event) => { if (event.target === $('about')) $('about').close(); });
  document.addEventListener('dragover', (event) => { event.preventDefault(); document.body.classList.add('dropping'); });
  document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dropping');
    const file = event.dataTransfer?.files?.[0];
    if (file) openFile(file);
  });
  document.body.dataset.ready = 'yes';
  if (missing.playing.length) {
    // Recordings still render; nothing can play.
    state.cannotPlay = true;
    $('live').disabled = $('input-device').disabled = true;
    fail(`This browser lacks ${missing.playing.join(' and ')}: Squalion cannot play here, but it renders recordings.`);
  }
  return true;
}

function loadImage(url) {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => resolve(null); // the knob is drawn without its cap
    image.src = url;
  });
}

start();
