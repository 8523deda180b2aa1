// The WebAssembly engine (squalion.wasm) as the page and the worklet use it. Nothing here
// computes a sample or a parameter value: it moves them in and out of the module's memory.

/** The imports the module asks for: it needs nothing from the page but to be told when its
    memory grows (the views below are renewed on every use), and an abort ends it. */
function imports() {
  return {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      proc_exit(code) {
        throw new Error(`the engine stopped (code ${code})`);
      },
    },
  };
}

/** Compiles the module once; the compiled module is handed to the worklet as it is (the bytes
    too, for browsers that cannot pass a compiled module to the audio thread). */
export async function compileEngine(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  const bytes = await response.arrayBuffer();
  const module = await WebAssembly.compile(bytes);
  module.bytes = bytes;
  return module;
}

/** One instance of the module: its parameter and preset tables, and engines made from it. */
export class EngineModule {
  constructor(instance) {
    this.exports = instance.exports;
    this.exports._initialize();
  }

  static async instantiate(module) {
    return new EngineModule(await WebAssembly.instantiate(module, imports()));
  }

  /** For the audio thread, which cannot wait: the module compiled already, or its bytes. */
  static instantiateNow(moduleOrBytes) {
    const module = moduleOrBytes instanceof WebAssembly.Module ? moduleOrBytes : new WebAssembly.Module(moduleOrBytes);
    return new EngineModule(new WebAssembly.Instance(module, imports()));
  }

  text(pointer) {
    const bytes = new Uint8Array(this.exports.memory.buffer, pointer);
    let end = 0;
    while (bytes[end] !== 0) ++end;
    // The audio thread has no TextDecoder and never asks for texts.
    this.decoder ??= new TextDecoder();
    return this.decoder.decode(bytes.subarray(0, end));
  }

  /** The parameter table, in the plug-in's order. */
  parameters() {
    const e = this.exports;
    const list = [];
    for (let i = 0; i < e.squalion_parameter_count(); ++i) {
      const choices = [];
      for (let c = 0; c < e.squalion_parameter_choice_count(i); ++c) choices.push(this.text(e.squalion_parameter_choice(i, c)));
      list.push({
        index: i,
        id: this.text(e.squalion_parameter_id(i)),
        name: this.text(e.squalion_parameter_name(i)),
        unit: this.text(e.squalion_parameter_unit(i)),
        start: e.squalion_parameter_start(i),
        end: e.squalion_parameter_end(i),
        interval: e.squalion_parameter_interval(i),
        defaultValue: e.squalion_parameter_default(i),
        initialValue: e.squalion_parameter_initial(i),
        choices,
      });
    }
    return list;
  }

  presets() {
    const e = this.exports;
    const list = [];
    for (let p = 0; p < e.squalion_preset_count(); ++p) {
      const values = [];
      for (let i = 0; i < e.squalion_parameter_count(); ++i) values.push(e.squalion_preset_value(p, i));
      list.push({ name: this.text(e.squalion_preset_name(p)), values });
    }
    return list;
  }

  toNormalised(index, value) { return this.exports.squalion_to_normalised(index, value); }
  fromNormalised(index, position) { return this.exports.squalion_from_normalised(index, position); }
  storedValue(index, value) { return this.exports.squalion_stored_value(index, value); }
  panelText(index, value) { return this.text(this.exports.squalion_panel_text(index, value)); }
  valueText(index, value) { return this.text(this.exports.squalion_value_text(index, value)); }
  /** The engine's last block as a row of the render tool's state log. */
  stateRow(engine, endSample, sampleRate) { return this.text(this.exports.squalion_state_row(engine.handle, endSample, sampleRate)); }
  acceptsRate(rate) { return this.exports.squalion_accepts_rate(rate) === 1; }

  /** The built-in phrase at a sample rate, as a new Float32Array. */
  phrase(sampleRate) {
    const e = this.exports;
    const pointer = e.squalion_phrase(sampleRate, e.squalion_phrase_default_seed());
    if (pointer === 0) throw new Error(`the phrase cannot be made at ${sampleRate} Hz`);
    const samples = new Float32Array(e.memory.buffer, pointer, e.squalion_phrase_length()).slice();
    e.squalion_free(pointer);
    return samples;
  }

  phraseMoments() {
    const e = this.exports;
    const moments = [];
    for (let k = 0; k < e.squalion_phrase_moment_count(); ++k)
      moments.push({ seconds: e.squalion_phrase_moment_seconds(k), label: this.text(e.squalion_phrase_moment_label(k)) });
    return moments;
  }

  createEngine() {
    const handle = this.exports.squalion_create();
    if (handle === 0) throw new Error('no memory for an engine');
    return new Engine(this, handle);
  }
}

/** The report after each block, as the module lays it out (floats). */
export const report = { state: 0, pitchHz: 1, pitchValid: 2, confidence: 3, locked: 4, targetHz: 5, inputPeak: 6, outputPeak: 7, blocks: 8 };

/** One engine: the whole signal path with its controls. */
export class Engine {
  constructor(module, handle) {
    this.module = module;
    this.e = module.exports;
    this.handle = handle;
  }

  setParameter(index, value) { return this.e.squalion_set_parameter(this.handle, index, value); }
  /** A value the page's control holds already (stored, a preset's or the initial), as it is. */
  holdParameter(index, value) { return this.e.squalion_hold_parameter(this.handle, index, value); }
  parameter(index) { return this.e.squalion_get_parameter(this.handle, index); }

  /** As a host's prepareToPlay; false when the engine refuses the rate or block size. */
  prepare(sampleRate, maximumBlockSize) {
    if (this.e.squalion_prepare(this.handle, sampleRate, maximumBlockSize) !== 1) return false;
    this.channelPointers = [this.e.squalion_channel(this.handle, 0), this.e.squalion_channel(this.handle, 1)];
    this.reportPointer = this.e.squalion_report(this.handle);
    return true;
  }

  /** The channel memory as views; taken again after anything that may grow the memory. */
  channelViews(length) {
    const buffer = this.e.memory.buffer;
    return this.channelPointers.map((p) => new Float32Array(buffer, p, length));
  }

  /** One block in place in the channel memory (write the input there first). */
  process(numInputs, numOutputs, numSamples) {
    return this.e.squalion_process(this.handle, numInputs, numOutputs, numSamples);
  }

  reportView() { return new Float32Array(this.e.memory.buffer, this.reportPointer, 9); }
  clearPeaks() { this.e.squalion_clear_peaks(this.handle); }
  destroy() { this.e.squalion_destroy(this.handle); this.handle = 0; }
}
