// The audio thread: the engine on the live input (or a file playing), one render quantum at a
// time. It only processes: the page owns every control and sends each change here; this sends
// back the engine's state and the levels ten times a second. Nothing is allocated per quantum:
// the samples go through the engine's own block memory.

import { EngineModule, report } from './engine.js';

const reportsPerSecond = 10;

class SqualionProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.running = false;
    this.dropouts = 0;
    this.expectedFrame = -1;
    this.quanta = 0;
    try {
      const { module, bytes, values } = options.processorOptions;
      this.engineModule = EngineModule.instantiateNow(module ?? bytes);
      this.engine = this.engineModule.createEngine();
      values.forEach((value, index) => this.engine.holdParameter(index, value));
      if (!this.engine.prepare(sampleRate, 128)) {
        this.port.postMessage({ type: 'error', what: 'rate', sampleRate });
        return;
      }
      this.running = true;
    } catch (error) {
      this.port.postMessage({ type: 'error', what: 'engine', message: String(error) });
      return;
    }
    this.quantaPerReport = Math.max(1, Math.round(sampleRate / 128 / reportsPerSecond));
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message.type === 'parameter') this.engine.holdParameter(message.index, message.value);
      else if (message.type === 'count-dropouts') {
        // From a new source on: the audio device's own start-up is not a dropout of playing.
        this.dropouts = 0;
        this.lastJump = undefined;
      }
    };
    this.port.postMessage({ type: 'ready', sampleRate });
  }

  process(inputs, outputs) {
    if (!this.running) return false;
    const input = inputs[0];
    const output = outputs[0];
    const n = output[0].length;

    // A quantum the audio thread never ran shows as a jump in the frame count.
    if (this.expectedFrame >= 0 && currentFrame !== this.expectedFrame) {
      ++this.dropouts;
      this.lastJump = [this.expectedFrame, currentFrame];
    }
    this.expectedFrame = currentFrame + n;

    // Blocks of at most the 128 frames the engine was prepared for (a browser may one day
    // render larger quanta).
    const numIn = Math.min(Math.max(input.length, 1), 2);
    for (let start = 0; start < n; start += 128) {
      const m = Math.min(128, n - start);
      const buffer = this.engine.e.memory.buffer;
      if (this.views === undefined || this.views[0].buffer !== buffer || this.views[0].length !== m)
        this.views = this.engine.channelViews(m);
      for (let ch = 0; ch < numIn; ++ch) {
        if (ch < input.length) this.views[ch].set(m === n ? input[ch] : input[ch].subarray(start, start + m));
        else this.views[ch].fill(0);
      }
      try {
        this.engine.process(numIn, numIn, m);
      } catch (error) {
        this.running = false;
        this.port.postMessage({ type: 'error', what: 'engine', message: String(error) });
        return false;
      }
      output[0].set(this.views[0], start);
      for (let ch = 1; ch < output.length; ++ch) output[ch].set(this.views[numIn > 1 ? 1 : 0], start);
    }

    if (++this.quanta >= this.quantaPerReport) {
      this.quanta = 0;
      const r = this.engine.reportView();
      this.port.postMessage({
        type: 'report',
        frame: currentFrame + n,
        state: r[report.state],
        pitchHz: r[report.pitchHz],
        locked: r[report.locked],
        targetHz: r[report.targetHz],
        inputPeak: r[report.inputPeak],
        outputPeak: r[report.outputPeak],
        dropouts: this.dropouts,
        lastJump: this.lastJump,
      });
      this.engine.clearPeaks();
    }
    return true;
  }
}

registerProcessor('squalion', SqualionProcessor);
