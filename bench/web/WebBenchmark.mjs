// The browser edition's speed in Debian's headless Chromium, beside the native engine in the
// same run: the page's offline render of the built-in phrase (48 kHz, blocks of 256, default
// controls) against the same render natively, and the audio worklet's cost per 128-frame
// render quantum (the phrase through the worklet in an OfflineAudioContext, which runs the
// audio thread's code as fast as it can). A benchmark, not a test: scripts/bench --web.
//
//   node WebBenchmark.mjs --site DIR --native PATH/squalion_phrase_bench [--runs N]

import { execFileSync } from 'node:child_process';
import { Chromium, startServer } from '../../tests/web/chromium.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const runs = Number(args.runs || 5);

const native = JSON.parse(execFileSync(args.native, [`--benchmark_repetitions=${runs}`, '--benchmark_format=json', '--benchmark_report_aggregates_only=false']).toString());
const nativeSeconds = Math.min(...native.benchmarks.filter((b) => b.run_type === 'iteration').map((b) => b.real_time / 1000));

const server = await startServer(args.site);
const browser = new Chromium();
let pageSeconds = Infinity, audioSeconds = 0, quantumMicros = Infinity, quanta = 0;
try {
  const page = await browser.newPage();
  await page.open(server.url);
  await page.until('document.body.dataset.ready === "yes"', 20000);
  await page.click('#phrase');
  for (let i = 0; i < runs; ++i) {
    await page.evaluate(`document.getElementById('download-wav').hidden = true`);
    await page.click('#render');
    await page.until(`!document.getElementById('download-wav').hidden`, 120000);
    const status = await page.evaluate(`({ ...document.getElementById('render-status').dataset })`);
    pageSeconds = Math.min(pageSeconds, Number(status.engineSeconds));
    audioSeconds = Number(status.audioSeconds);
  }

  // The worklet on the phrase, offline: the audio thread's code as fast as it runs.
  for (let i = 0; i < runs; ++i) {
    const r = await page.evaluate(`(async () => {
      const { compileEngine, EngineModule } = await import('./js/engine.js');
      const compiled = await compileEngine('squalion.wasm');
      const module = await EngineModule.instantiate(compiled);
      const phrase = module.phrase(48000);
      const context = new OfflineAudioContext(2, phrase.length, 48000);
      await context.audioWorklet.addModule('js/worklet.js');
      const defaults = module.parameters().map((p) => p.defaultValue);
      const node = new AudioWorkletNode(context, 'squalion', { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2], processorOptions: { module: compiled, values: defaults } });
      const buffer = context.createBuffer(1, phrase.length, 48000);
      buffer.copyToChannel(phrase, 0);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(node);
      node.connect(context.destination);
      source.start();
      const t0 = performance.now();
      await context.startRendering();
      return { ms: performance.now() - t0, quanta: Math.ceil(phrase.length / 128) };
    })()`);
    quantumMicros = Math.min(quantumMicros, (r.ms * 1000) / r.quanta);
    quanta = r.quanta;
  }
  if (page.problems.length) console.log('page problems:', page.problems.join('; '));
} finally {
  server.stop();
  await browser.close();
}

const ratio = nativeSeconds / pageSeconds;
console.log(`CPU: ${execFileSync('sh', ['-c', "grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-"]).toString().trim()}; Chromium ${execFileSync('/usr/bin/chromium', ['--version'], { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim()}`);
console.log(`the phrase (${audioSeconds.toFixed(1)} s at 48 kHz, blocks of 256), best of ${runs}:`);
console.log(`  native engine:        ${(nativeSeconds * 1000).toFixed(1)} ms  (${(audioSeconds / nativeSeconds).toFixed(0)}x real time)`);
console.log(`  page, WebAssembly:    ${(pageSeconds * 1000).toFixed(1)} ms  (${(audioSeconds / pageSeconds).toFixed(0)}x real time)`);
console.log(`  WebAssembly / native: ${ratio.toFixed(2)}x native speed (target >= 0.5x: ${ratio >= 0.5 ? 'met' : 'NOT met'})`);
console.log(`audio worklet, the phrase offline: ${quantumMicros.toFixed(1)} us per 128-frame quantum (${quanta} quanta; a quantum lasts ${(128e6 / 48000).toFixed(0)} us at 48 kHz: ${((100 * quantumMicros) / (128e6 / 48000)).toFixed(1)} % of the audio thread)`);
