// The strip under the panel: the input and output levels and the engine's state over the last
// seconds, coloured as in the render tool's pictures.

export const stateNames = ['Idle', 'Listen', 'Lock', 'Bloom', 'Sustain', 'Decay'];
export const stateColours = ['#b4b8bd', '#4a90d9', '#22b0a0', '#f2a93b', '#d64541', '#8e5cc4'];
const inputColour = '#50677c', outputColour = '#1d5f9e', grid = '#e4e3de', softInk = '#5d6166';

const floorDb = -60; // the bottom of each level lane

export class Strip {
  constructor(canvas, seconds = 8) {
    this.canvas = canvas;
    this.seconds = seconds;
    this.points = []; // { t, state, input, output }
  }

  clear() {
    this.points = [];
    this.draw();
  }

  /** One report: the time it ends at (seconds), the state and the peaks since the last. */
  add(t, state, inputPeak, outputPeak) {
    this.points.push({ t, state, input: inputPeak, output: outputPeak });
    const from = t - this.seconds;
    while (this.points.length > 2 && this.points[1].t < from) this.points.shift();
  }

  /** A whole render at once, for the picture after an offline render. */
  show(points) {
    this.points = points;
    this.draw(points.length ? points[points.length - 1].t - points[0].t : this.seconds);
  }

  draw(span = this.seconds) {
    const c = this.canvas, ratio = window.devicePixelRatio || 1;
    const w = c.clientWidth, h = c.clientHeight;
    if (c.width !== Math.round(w * ratio)) { c.width = Math.round(w * ratio); c.height = Math.round(h * ratio); }
    const g = c.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, w, h);
    const label = 62, right = w - 6, lane = (h - 20) / 2, stateTop = 2 * lane + 6;
    g.font = '11px "DejaVu Sans", "Liberation Sans", Arial, sans-serif';
    g.fillStyle = softInk;
    g.fillText('input', 6, lane * 0.5 + 4);
    g.fillText('output', 6, lane * 1.5 + 4);
    g.fillText('state', 6, stateTop + 10);
    g.strokeStyle = grid;
    g.strokeRect(label + 0.5, 0.5, right - label, 2 * lane);
    g.beginPath();
    g.moveTo(label, lane + 0.5);
    g.lineTo(right, lane + 0.5);
    g.stroke();
    if (this.points.length === 0) return;
    const end = this.points[this.points.length - 1].t, start = end - span;
    const x = (t) => label + ((t - start) / span) * (right - label);
    const level = (peak) => Math.max(0, 1 - Math.max(floorDb, 20 * Math.log10(Math.max(peak, 1e-9))) / floorDb);
    let previous = start;
    for (const p of this.points) {
      const x0 = Math.floor(x(Math.max(previous, start))), x1 = Math.max(Math.ceil(x(p.t)), x0 + 1);
      g.fillStyle = inputColour;
      const li = level(p.input) * (lane - 2);
      g.fillRect(x0, lane - 1 - li, x1 - x0, li);
      g.fillStyle = outputColour;
      const lo = level(p.output) * (lane - 2);
      g.fillRect(x0, 2 * lane - 1 - lo, x1 - x0, lo);
      g.fillStyle = stateColours[p.state] ?? '#000';
      g.fillRect(x0, stateTop, x1 - x0, 12);
      previous = p.t;
    }
  }
}
