// The plug-in's panel in the page: the same artwork, layout, knobs, selector, switch and lamp.
// Controls hold no values of their own: they show what the page's state holds and hand every
// user action to it (host.setValue); the numbers (normalised positions, stored values, value
// texts) come from the engine module, as in the plug-in.

const panelWidth = 900, panelHeight = 406;
const ink = '#4a4a48', tickLit = '#3a3a38', tickDimLarge = '#7a7a76', tickDim = '#5f5f5a', pointerInk = '#24231f';

// Knob gestures, as the plug-in's knob: 180 pixels of travel for the whole range (720 with
// Shift), wheel steps of 0.02 (0.005 with Shift). Keys step as the wheel does; Page keys
// by 0.1.
const dragPerPixel = 1 / 180, fineDragPerPixel = 1 / 720;
const wheelStep = 0.02, fineWheelStep = 0.005, pageStep = 0.1;
const tooltipHideMs = 700;

// The framework's font height is the line's ascent plus descent; the panel's fonts (Helvetica,
// Arial or a face with their metrics) have 1.117 em of it.
const emPerHeight = 1 / 1.117;

/** CSS for the panel font of a height, weight and tracking as the plug-in names them. */
export function panelFontStyle(element, height, weight, tracking) {
  element.style.fontSize = `${(height * emPerHeight).toFixed(3)}px`;
  element.style.fontWeight = weight === 'heavy' ? '900' : weight === 'bold' ? '700' : '400';
  element.style.letterSpacing = `${(height * tracking).toFixed(3)}px`;
  if (weight === 'heavy') element.classList.add('heavy');
}

function place(element, x, y, w, h) {
  // The framework's smallest integer rectangle containing the float one.
  const left = Math.floor(x), top = Math.floor(y);
  element.style.left = `${left}px`;
  element.style.top = `${top}px`;
  element.style.width = `${Math.ceil(x + w) - left}px`;
  element.style.height = `${Math.ceil(y + h) - top}px`;
}

function make(tag, className, parent) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (parent) parent.appendChild(element);
  return element;
}

const clamp01 = (v) => Math.min(1, Math.max(0, v));

/** A square n x n image of values blurred by a Gaussian of deviation sigma (pixels), in two
    passes (rows, then columns); outside the image counts as 0. */
function gaussianBlur(values, n, sigma) {
  const reach = Math.ceil(sigma * 3);
  const kernel = new Float32Array(2 * reach + 1);
  let sum = 0;
  for (let i = -reach; i <= reach; ++i) sum += kernel[i + reach] = Math.exp((-i * i) / (2 * sigma * sigma));
  kernel.forEach((w, i) => (kernel[i] = w / sum));
  const pass = (source, step, across) => {
    const out = new Float32Array(n * n);
    for (let line = 0; line < n; ++line) {
      for (let at = 0; at < n; ++at) {
        let v = 0;
        for (let i = Math.max(-reach, -at); i <= Math.min(reach, n - 1 - at); ++i) v += kernel[i + reach] * source[line * across + (at + i) * step];
        out[line * across + at * step] = v;
      }
    }
    return out;
  };
  return pass(pass(values, 1, n), n, 1);
}

//==============================================================================
/** The knob's cap and shadow, drawn once per size and shared by every knob. */
class KnobArtwork {
  constructor(capImage) {
    this.capImage = capImage;
    this.caps = new Map();
    this.shadows = new Map();
  }

  /** The cap at n pixels, reduced in halving steps from the 1024-pixel artwork. */
  cap(n) {
    if (!this.caps.has(n)) {
      let source = this.capImage, size = source ? source.naturalWidth : 0;
      if (source && size > 0) {
        while (size > 2 * n) {
          const half = new OffscreenCanvas(size >> 1, size >> 1);
          const g = half.getContext('2d');
          g.imageSmoothingQuality = 'high';
          g.drawImage(source, 0, 0, size >> 1, size >> 1);
          source = half;
          size >>= 1;
        }
        const final = new OffscreenCanvas(n, n);
        const g = final.getContext('2d');
        g.imageSmoothingQuality = 'high';
        g.drawImage(source, 0, 0, n, n);
        this.caps.set(n, final);
      } else {
        this.caps.set(n, null);
      }
    }
    return this.caps.get(n);
  }

  /** A soft elliptical shadow under the cap, for a dial of k pixels, at a pixel ratio: the
      ellipse at 18 % black, blurred with a Gaussian whose deviation is 6.12 % of the dial. The
      blur is computed here rather than by the canvas's `filter`, which some browsers (Safari)
      ignore, leaving a hard dark ellipse. */
  shadow(k, ratio) {
    const key = `${k}@${ratio}`;
    if (!this.shadows.has(key)) {
      const b = k, blur = b * 0.0612, pad = Math.ceil(blur * 3), size = k + 2 * pad;
      const n = Math.ceil(size * ratio);
      const canvas = new OffscreenCanvas(n, n);
      const g = canvas.getContext('2d');
      g.scale(ratio, ratio);
      const f = b * 0.357;
      g.fillStyle = '#000';
      g.beginPath();
      g.ellipse(b * 0.5374 + pad, b * 0.5646 + pad, f, (1.9 * f) / 2, 0, 0, 2 * Math.PI);
      g.fill();
      const image = g.getImageData(0, 0, n, n);
      const coverage = new Float32Array(n * n);
      for (let i = 0; i < n * n; ++i) coverage[i] = image.data[i * 4 + 3] / 255;
      const blurred = gaussianBlur(coverage, n, blur * ratio);
      for (let i = 0; i < n * n; ++i) {
        image.data[i * 4] = image.data[i * 4 + 1] = image.data[i * 4 + 2] = 0;
        image.data[i * 4 + 3] = Math.round(255 * 0.18 * blurred[i]);
      }
      g.putImageData(image, 0, 0);
      this.shadows.set(key, { canvas, pad, size });
    }
    return this.shadows.get(key);
  }
}

//==============================================================================
/** A rotary control bound to one parameter: slider role, the plug-in's value text. */
class Knob {
  constructor(panel, spec) {
    this.panel = panel;
    this.host = panel.host;
    this.index = spec.index;
    this.diameter = spec.diameter;
    this.tickColour = spec.tickColour;
    this.label = spec.label;
    this.parameter = panel.parameters[spec.index];

    this.element = make('div', 'knob', panel.element);
    this.element.tabIndex = 0;
    this.element.setAttribute('role', 'slider');
    this.element.setAttribute('aria-label', spec.label);
    this.element.setAttribute('aria-valuemin', String(this.parameter.start));
    this.element.setAttribute('aria-valuemax', String(this.parameter.end));
    this.element.dataset.parameter = this.parameter.id;
    this.canvas = make('canvas', 'dial', this.element);
    this.caption = make('div', 'caption', this.element);
    this.caption.textContent = spec.label.toUpperCase();
    panelFontStyle(this.caption, 10, 'regular', 0.18);
    this.caption.style.top = `${this.diameter + 10}px`;

    this.dragging = false;
    this.attachPointer();
    this.attachKeys();
  }

  get value() { return this.host.value(this.index); }
  get normalised() { return clamp01(this.host.module.toNormalised(this.index, this.value)); }
  valueText() { return this.host.module.panelText(this.index, this.value); }

  /** The dial square in panel coordinates, for the value bubble. */
  dialArea() {
    const left = parseFloat(this.element.style.left), top = parseFloat(this.element.style.top);
    const width = parseFloat(this.element.style.width);
    return { x: left + width * 0.5 - this.diameter * 0.5, y: top, width: this.diameter, height: this.diameter };
  }

  /** A user's action: the value the plug-in's knob would set for a normalised position. */
  setPosition(position, held) {
    this.host.setValue(this.index, this.host.module.fromNormalised(this.index, clamp01(position)));
    this.panel.showValue(this, held);
  }

  attachPointer() {
    const e = this.element;
    e.addEventListener('pointerdown', (event) => {
      if (event.button !== 0 || event.detail >= 2) return;
      event.preventDefault();
      e.focus({ preventScroll: true });
      e.setPointerCapture(event.pointerId);
      this.dragging = true;
      this.dragStartValue = this.normalised;
      this.dragStartY = Math.round(event.screenY);
      this.panel.showValue(this, true);
    });
    e.addEventListener('pointermove', (event) => {
      if (!this.dragging) return;
      const perPixel = event.shiftKey ? fineDragPerPixel : dragPerPixel;
      this.setPosition(this.dragStartValue + (this.dragStartY - event.screenY) * perPixel, true);
    });
    const end = () => {
      if (!this.dragging) return;
      this.dragging = false;
      this.panel.showValue(this, false);
    };
    e.addEventListener('pointerup', end);
    e.addEventListener('pointercancel', end);
    e.addEventListener('dblclick', (event) => {
      event.preventDefault();
      this.host.setValue(this.index, this.parameter.defaultValue);
      this.panel.showValue(this, false);
    });
    e.addEventListener('wheel', (event) => {
      // Shift turns a vertical wheel into a horizontal one in some browsers.
      const d = event.deltaY !== 0 ? -event.deltaY : event.shiftKey ? -event.deltaX : 0;
      event.preventDefault();
      if (d === 0) return;
      const step = event.shiftKey ? fineWheelStep : wheelStep;
      this.setPosition(this.normalised + (d > 0 ? step : -step), false);
    }, { passive: false });
  }

  attachKeys() {
    this.element.addEventListener('keydown', (event) => {
      if (event.altKey || event.ctrlKey || event.metaKey) return;
      const step = event.shiftKey ? fineWheelStep : wheelStep;
      let position = null;
      switch (event.key) {
        case 'ArrowUp': case 'ArrowRight': position = this.normalised + step; break;
        case 'ArrowDown': case 'ArrowLeft': position = this.normalised - step; break;
        case 'PageUp': position = this.normalised + pageStep; break;
        case 'PageDown': position = this.normalised - pageStep; break;
        case 'Home': position = 0; break;
        case 'End': position = 1; break;
        case 'Delete': case 'Backspace':
          event.preventDefault();
          this.host.setValue(this.index, this.parameter.defaultValue);
          this.panel.showValue(this, false);
          return;
        default: return;
      }
      event.preventDefault();
      this.setPosition(position, false);
    });
  }

  layout(x, y, w) {
    const h = this.diameter + 21;
    place(this.element, x, y, w, h);
    this.width = Math.ceil(x + w) - Math.floor(x);
    this.height = Math.ceil(y + h) - Math.floor(y);
    const ratio = window.devicePixelRatio || 1;
    this.canvas.width = Math.round(this.width * ratio);
    this.canvas.height = Math.round(this.height * ratio);
    this.canvas.style.width = `${this.width}px`;
    this.canvas.style.height = `${this.height}px`;
    this.ratio = ratio;
    this.draw();
  }

  /** Ticks, shadow, cap, pointer: the plug-in's knob painting. */
  draw() {
    const value = this.value;
    this.element.setAttribute('aria-valuenow', String(value));
    this.element.setAttribute('aria-valuetext', this.valueText());
    if (!this.width) return;
    const g = this.canvas.getContext('2d');
    const d = this.diameter, t = this.normalised;
    const cx = this.width * 0.5, cy = d * 0.5;
    const angle = (u) => u * 4.712389 - 3.9269907;
    g.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
    g.clearRect(0, 0, this.width, this.height);
    g.imageSmoothingQuality = 'high';
    g.lineCap = 'round';

    for (let i = 0; i < 28; ++i) {
      const u = i * 0.037037037, a = angle(u), lit = u <= t;
      const x0 = cx + 0.45 * d * Math.cos(a), y0 = cy + 0.45 * d * Math.sin(a);
      const x1 = cx + 0.495 * d * Math.cos(a), y1 = cy + 0.495 * d * Math.sin(a);
      const stroke = (colour, width, dy) => {
        g.strokeStyle = colour;
        g.lineWidth = width;
        g.beginPath();
        g.moveTo(x0, y0 + dy);
        g.lineTo(x1, y1 + dy);
        g.stroke();
      };
      if (lit) {
        stroke('rgba(255, 255, 255, 0.5)', 1.4, 0.5);
        stroke(tickLit, 1.4, 0);
      } else {
        stroke(this.tickColour, 0.9, 0);
      }
    }

    const artwork = this.panel.artwork;
    const k = Math.trunc(d);
    const shadow = artwork.shadow(k, this.ratio);
    g.drawImage(shadow.canvas, Math.round(cx - d * 0.5) - shadow.pad, -shadow.pad, shadow.size, shadow.size);

    const s = d * 0.7412;
    const cap = artwork.cap(Math.max(8, Math.round(2 * s * this.ratio)));
    if (cap) {
      g.save();
      g.translate(cx, cy);
      g.rotate((t - 0.5) * 0.27925268);
      g.drawImage(cap, -s * 0.5, -s * 0.5, s, s);
      g.restore();
    }

    const a = angle(t), r = d * 0.2142;
    const px = cx + r * Math.cos(a), py = cy + r * Math.sin(a);
    g.fillStyle = pointerInk;
    g.beginPath();
    g.arc(px, py, (d * 0.0714) / 2, 0, 2 * Math.PI);
    g.fill();
    g.fillStyle = 'rgba(255, 255, 255, 0.42)';
    g.beginPath();
    g.arc(px - d * 0.00816, py - d * 0.00816, (d * 0.024479998) / 2, 0, 2 * Math.PI);
    g.fill();
  }
}

//==============================================================================
/** A metal plate that opens a list: the harmonic mode, and the preset selector in the header.
    Combobox with a listbox popup; Up and Down step through the items from the plate. */
class Select {
  constructor(panel, { label, items, onChoose, currentIndex, text }) {
    this.panel = panel;
    this.items = items;
    this.onChoose = onChoose;
    this.currentIndex = currentIndex;
    this.text = text;
    this.element = make('button', 'select', panel.element);
    this.element.type = 'button';
    this.element.setAttribute('role', 'combobox');
    this.element.setAttribute('aria-haspopup', 'listbox');
    this.element.setAttribute('aria-expanded', 'false');
    this.element.setAttribute('aria-label', label);
    this.textElement = make('span', 'select-text', this.element);
    panelFontStyle(this.textElement, 11, 'regular', 0.14);
    make('span', 'select-arrow', this.element);

    this.list = make('ul', 'select-list', document.body);
    this.list.setAttribute('role', 'listbox');
    this.list.setAttribute('aria-label', label);
    this.list.id = `list-${label.toLowerCase().replace(/\W+/g, '-')}`;
    this.list.hidden = true;
    this.element.setAttribute('aria-controls', this.list.id);

    this.element.addEventListener('click', () => (this.list.hidden ? this.open() : this.close()));
    this.element.addEventListener('keydown', (event) => this.plateKey(event));
    this.list.addEventListener('keydown', (event) => this.listKey(event));
    this.list.addEventListener('focusout', (event) => {
      if (!this.list.contains(event.relatedTarget) && event.relatedTarget !== this.element) this.close(false);
    });
    this.refresh();
  }

  /** The width that fits the longest item, as the plug-in's selector measures it. */
  idealWidth() {
    const probe = make('span', 'select-text measure', this.panel.element);
    panelFontStyle(probe, 11, 'regular', 0.14);
    let widest = 0;
    for (const item of this.items.concat(this.extraTexts ? this.extraTexts() : [])) {
      probe.textContent = item.toUpperCase();
      widest = Math.max(widest, probe.getBoundingClientRect().width);
    }
    probe.remove();
    return Math.max(150, Math.ceil(widest + 42));
  }

  refresh() {
    this.textElement.textContent = this.text().toUpperCase();
    this.element.setAttribute('aria-valuetext', this.text());
    this.element.title = '';
  }

  open() {
    this.list.replaceChildren();
    const current = this.currentIndex();
    this.items.forEach((item, i) => {
      const option = make('li', 'select-option', this.list);
      option.setAttribute('role', 'option');
      option.setAttribute('aria-selected', String(i === current));
      option.tabIndex = -1;
      option.textContent = item.toUpperCase();
      option.addEventListener('click', () => this.choose(i));
      option.addEventListener('pointermove', () => option.focus({ preventScroll: true }));
    });
    const box = this.element.getBoundingClientRect();
    this.list.style.left = `${box.left + window.scrollX}px`;
    this.list.style.top = `${box.bottom + window.scrollY + 1}px`;
    this.list.style.minWidth = `${box.width}px`;
    this.list.hidden = false;
    this.element.setAttribute('aria-expanded', 'true');
    (this.list.children[Math.max(0, current)] || this.list.firstChild).focus({ preventScroll: true });
  }

  close(refocus = true) {
    if (this.list.hidden) return;
    this.list.hidden = true;
    this.element.setAttribute('aria-expanded', 'false');
    if (refocus) this.element.focus({ preventScroll: true });
  }

  choose(i) {
    this.close();
    this.onChoose(i);
    this.refresh();
  }

  plateKey(event) {
    const last = this.items.length - 1, current = this.currentIndex();
    if (event.key === 'Enter' || event.key === ' ' || (event.key === 'ArrowDown' && event.altKey)) {
      event.preventDefault();
      this.open();
      return;
    }
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    let next = null;
    if (event.key === 'ArrowDown') next = current < 0 ? 0 : Math.min(current + 1, last);
    else if (event.key === 'ArrowUp') next = current < 0 ? last : Math.max(current - 1, 0);
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = last;
    if (next === null) return;
    event.preventDefault();
    this.onChoose(next);
    this.refresh();
  }

  listKey(event) {
    const options = [...this.list.children];
    const at = options.indexOf(document.activeElement);
    const focus = (i) => options[Math.min(options.length - 1, Math.max(0, i))].focus({ preventScroll: true });
    switch (event.key) {
      case 'ArrowDown': focus(at + 1); break;
      case 'ArrowUp': focus(at - 1); break;
      case 'Home': focus(0); break;
      case 'End': focus(options.length - 1); break;
      case 'Enter': case ' ': if (at >= 0) this.choose(at); break;
      case 'Escape': case 'Tab': this.close(); break;
      default: return;
    }
    event.preventDefault();
  }
}

//==============================================================================
/** The panel: header, columns for the mode, every control. host: { module, value(i),
    setValue(i, v), advanced, setAdvanced(on), presetText(), presetIndex(), choosePreset(k),
    openAbout() }. */
export class Panel {
  constructor(element, host, parameters, images) {
    this.element = element;
    this.host = host;
    this.parameters = parameters;
    this.images = images;
    this.artwork = new KnobArtwork(images.knob);
    const byId = (id) => parameters.findIndex((p) => p.id === id);

    this.background = make('div', 'background', element);
    this.logo = make('div', 'logo', element);
    this.logo.innerHTML = LOGO_SVG;
    this.vendor = this.text('KORVANE', 12, 'heavy', 0.18, [65, 23.5, 300, 12], 'left');
    this.product = this.text('SQUALION', 11, 'bold', 0.14, [65, 37.5, 300, 11], 'left');
    this.captions = [];
    this.harmonicCaption = this.text('HARMONIC MODE', 9, 'regular', 0.18, [0, 0, 0, 0], 'centre');

    const knob = (id, label, diameter, tickColour) => new Knob(this, { index: byId(id), label, diameter, tickColour });
    this.knobs = {
      sensitivity: knob('sensitivity', 'Sens', 56, tickDim),
      stability: knob('stability', 'Stability', 56, tickDim),
      feedback: knob('feedback_amount', 'Feedback', 84, tickDimLarge),
      growl: knob('growl', 'Growl', 56, tickDim),
      wander: knob('wander', 'Wander', 56, tickDim),
      attack: knob('attack', 'Attack', 56, tickDim),
      release: knob('release', 'Release', 56, tickDim),
      mix: knob('mix', 'Mix', 56, tickDim),
      outputGain: knob('output_gain', 'Out Gain', 56, tickDim),
    };

    const mode = byId('harmonic_mode');
    this.harmonic = new Select(this, {
      label: 'Harmonic Mode',
      items: parameters[mode].choices,
      currentIndex: () => Math.round(host.value(mode)),
      text: () => parameters[mode].choices[Math.round(host.value(mode))] ?? '',
      onChoose: (i) => host.setValue(mode, i),
    });
    this.harmonic.element.classList.add('harmonic');

    this.lamp = make('div', 'lamp', element);
    this.lamp.setAttribute('role', 'status');
    this.lamp.setAttribute('aria-live', 'off');
    this.lampDot = make('span', 'lamp-dot', this.lamp);
    this.lampWord = make('span', 'lamp-word', this.lamp);
    panelFontStyle(this.lampWord, 10, 'bold', 0.18);
    this.setLamp(0);

    this.presetCaption = this.text('PRESET', 9, 'regular', 0.18, [0, 25, 60, 22], 'right');
    this.preset = new Select(this, {
      label: 'Preset',
      items: host.presetNames,
      currentIndex: () => host.presetIndex(),
      text: () => host.presetText(),
      onChoose: (k) => host.choosePreset(k),
    });
    this.preset.extraTexts = () => ['Default settings *'].concat(host.presetNames.map((n) => `${n} *`));
    this.preset.element.classList.add('preset');

    this.adv = make('button', 'adv', element);
    this.adv.type = 'button';
    this.adv.setAttribute('role', 'switch');
    this.adv.setAttribute('aria-label', 'Advanced controls');
    const advText = make('span', 'adv-text', this.adv);
    advText.textContent = 'ADV';
    panelFontStyle(advText, 10, 'bold', 0.16);
    make('span', 'adv-track', this.adv).appendChild(make('span', 'adv-thumb'));
    this.adv.addEventListener('click', () => host.setAdvanced(!host.advanced));

    this.version = make('button', 'version', element);
    this.version.type = 'button';
    this.version.textContent = 'v1.1.0';
    this.version.title = 'About';
    panelFontStyle(this.version, 10, 'regular', 0.12);
    this.version.addEventListener('click', () => host.openAbout());

    this.bubble = make('div', 'bubble', element);
    this.bubble.hidden = true;
    this.bubble.setAttribute('aria-hidden', 'true');
    panelFontStyle(this.bubble, 10, 'bold', 0.06);
    // The text in its own box, whose width is the text's own whatever width the bubble has.
    this.bubbleText = make('span', null, this.bubble);

    this.layout();
  }

  text(content, height, weight, tracking, [x, y, w, h], align) {
    const element = make('div', `panel-text ${align}`, this.element);
    element.textContent = content;
    element.setAttribute('aria-hidden', 'true');
    panelFontStyle(element, height, weight, tracking);
    place(element, x, y, w, h);
    return element;
  }

  /** The columns of the current mode, as the plug-in lays them out. */
  layout() {
    const advanced = this.host.advanced;
    this.element.classList.toggle('advanced', advanced);
    this.background.style.backgroundImage = `url("${advanced ? this.images.backgroundAdvancedUrl : this.images.backgroundUrl}")`;
    this.captions.forEach((c) => c.remove());
    this.captions = [];
    const columnWidth = 898 / (advanced ? 5 : 4);
    let column = 0, col = null;
    const open = (title) => {
      col = { x: column * columnWidth + 1, width: columnWidth };
      ++column;
      this.captions.push(this.text(title.toUpperCase(), 11, 'bold', 0.22, [col.x, 97, col.width, 12], 'centre'));
    };
    const show = (knob, y) => {
      knob.element.hidden = false;
      knob.layout(col.x, y, col.width);
    };
    const k = this.knobs;
    if (advanced) {
      open('Trigger');
      show(k.sensitivity, 131);
      show(k.stability, 226);
    } else {
      k.sensitivity.element.hidden = k.stability.element.hidden = true;
    }
    open('Feedback');
    place(this.harmonicCaption, col.x, 123, col.width, 10);
    const w = this.harmonic.idealWidth();
    place(this.harmonic.element, col.x + col.width * 0.5 - w * 0.5, 139, w, 22);
    show(k.feedback, 175);
    place(this.lamp, col.x, 294, col.width, 11);
    open('Texture');
    show(k.growl, 131);
    show(k.wander, 226);
    open('Envelope');
    show(k.attack, 131);
    show(k.release, 226);
    open('Output');
    show(k.mix, 131);
    if (advanced) show(k.outputGain, 226);
    else k.outputGain.element.hidden = true;

    // Header: the version at the right end, the switch 14 pixels left of it, the preset
    // selector centred with its caption to the left.
    const v = Math.ceil(this.version.scrollWidth) || 40;
    place(this.version, 885 - v, 28.5, v, 15);
    const t = 70;
    place(this.adv, 885 - v - 14 - t, 27, t, 18);
    const p = this.preset.idealWidth();
    place(this.preset.element, 450 - p * 0.5, 25, p, 22);
    place(this.presetCaption, 450 - p * 0.5 - 8 - 60, 25, 60, 22);

    this.adv.setAttribute('aria-checked', String(advanced));
    this.adv.title = advanced ? 'Hide advanced controls' : 'Show advanced controls';
  }

  /** Every control shows the state's values again (after a preset, a file, a reload). */
  refresh() {
    Object.values(this.knobs).forEach((knob) => knob.draw());
    this.harmonic.refresh();
    this.preset.refresh();
  }

  /** The value bubble above a knob: held while dragging, else gone 700 ms after the last step. */
  showValue(knob, held) {
    const area = knob.dialArea();
    this.bubbleText.textContent = knob.valueText();
    this.bubble.hidden = false;
    const w = Math.ceil(this.bubbleText.getBoundingClientRect().width + 16);
    place(this.bubble, area.x + area.width * 0.5 - w * 0.5, area.y - 23, w, 17);
    clearTimeout(this.bubbleTimer);
    if (!held) this.bubbleTimer = setTimeout(() => (this.bubble.hidden = true), tooltipHideMs);
  }

  /** The lamp for an engine state, as the plug-in's: IDLE, LISTEN, SUSTAIN, PEAK. */
  setLamp(state) {
    const style = [
      ['idle', 'IDLE'], ['listen', 'LISTEN'], ['listen', 'LISTEN'], ['sustain', 'SUSTAIN'], ['sustain', 'SUSTAIN'], ['peak', 'PEAK'],
    ][state] ?? ['idle', 'IDLE'];
    if (this.lampStyle === style[1] && this.lamp.dataset.style === style[0]) return;
    this.lampStyle = style[1];
    this.lamp.dataset.style = style[0];
    this.lampWord.textContent = style[1];
    this.lamp.setAttribute('aria-label', `Engine: ${style[1]}`);
  }
}

// The mark, drawn as the plug-in draws it: two filled outlines in a 1207 x 880 box, with a
// light edge one pixel below.
const LOGO_PATHS = [
  'M102 742C210 700 300 676 372 652C430 430 600 180 842 88C770 250 740 420 760 566C900 550 1010 480 1091 400C1060 470 1010 520 940 560C800 640 640 700 480 720C340 740 220 760 102 742Z',
  'M180 812C400 800 640 780 830 700C900 668 960 620 1000 580C960 680 860 760 700 800C600 830 520 841 440 841C340 841 260 832 180 812Z',
];
const LOGO_SVG = `<svg viewBox="0 0 1207 880" width="38" height="27.7" aria-hidden="true">
<g transform="translate(0 31.4)" fill="rgba(255,255,255,0.5)">${LOGO_PATHS.map((d) => `<path d="${d}"/>`).join('')}</g>
<g fill="#2a2a28">${LOGO_PATHS.map((d) => `<path d="${d}"/>`).join('')}</g></svg>`;
