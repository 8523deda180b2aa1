// Recordings in and out. WAV files are read here, with the same integer scaling the plug-in's
// render tool reads them with, so that a WAV renders to the same samples on the page as with
// squalion-render; every other format is what the browser itself decodes. Renders are written
// as 32-bit float WAV.

/** The most the page holds of one recording: samples of all channels together (512 MiB of
    32-bit floats, about 46 minutes of mono at 48 kHz). A render needs the output as well. */
export const maxSamples = 2 ** 27;
/** A file larger than this is not even read. */
export const maxFileBytes = 1024 ** 3;

/** A problem with a file, in words for the page. */
export class FileProblem extends Error {}

function fourCC(view, offset) {
  return String.fromCharCode(view.getUint8(offset), view.getUint8(offset + 1), view.getUint8(offset + 2), view.getUint8(offset + 3));
}

function tooLong(name, frames, channels, sampleRate) {
  const minutes = Math.floor(maxSamples / channels / sampleRate / 60);
  return new FileProblem(`${name} is too long for this page (it holds at most ${minutes} minutes of ${channels === 1 ? 'mono' : 'stereo'} at ${sampleRate} Hz); squalion-render takes recordings of any length`);
}

function checkShape(name, channels, frames, sampleRate) {
  if (channels < 1 || channels > 2) throw new FileProblem(`${name} has ${channels} channels; Squalion plays mono or stereo recordings`);
  if (frames <= 0) throw new FileProblem(`${name} holds no audio`);
  if (frames * channels > maxSamples) throw tooLong(name, frames, channels, sampleRate);
}

/** A RIFF (or RF64) WAVE file: PCM of 8, 16, 24 or 32 bits or floats of 32 or 64 bits. */
function readWav(name, bytes) {
  const view = new DataView(bytes);
  // RF64 keeps the true size of its samples in a ds64 chunk before them (the data chunk's own
  // size field then says 0xFFFFFFFF); read here as the render tool reads it, so that it is not
  // left to the browser's decoder, which resamples it to a rate of its own.
  const rf64 = fourCC(view, 0) === 'RF64';
  let rf64DataSize = -1;
  let format = 0, channels = 0, sampleRate = 0, bits = 0, data = null;
  let offset = 12;
  // The chunks may come in any order (a format chunk after the samples is valid): the walk
  // stops once it has both, and the first of each counts, as in the render tool.
  while (offset + 8 <= bytes.byteLength && (format === 0 || data === null)) {
    const id = fourCC(view, offset);
    let size = view.getUint32(offset + 4, true);
    const body = offset + 8;
    if (rf64 && id === 'ds64' && size >= 28 && body + 16 <= bytes.byteLength) rf64DataSize = Number(view.getBigUint64(body + 8, true));
    if (rf64 && id === 'data' && rf64DataSize >= 0) size = rf64DataSize;
    if (id === 'fmt ' && format === 0) {
      if (size < 16 || body + 16 > bytes.byteLength) throw new FileProblem(`${name} is a damaged WAV file (its format chunk is cut short)`);
      format = view.getUint16(body, true);
      channels = view.getUint16(body + 2, true);
      sampleRate = view.getUint32(body + 4, true);
      bits = view.getUint16(body + 14, true);
      if (format === 0xfffe && size >= 26 && body + 26 <= bytes.byteLength) format = view.getUint16(body + 24, true);
    } else if (id === 'data' && data === null) {
      if (body + size > bytes.byteLength)
        throw new FileProblem(`${name} is cut short: its header announces ${size} bytes of audio, the file holds ${Math.max(0, bytes.byteLength - body)}`);
      data = { offset: body, size };
    }
    offset = body + size + (size & 1);
  }
  if (format === 0) throw new FileProblem(`${name} is a damaged WAV file (it has no format chunk)`);
  if (data === null) throw new FileProblem(`${name} is cut short or damaged: it has no audio data`);
  const pcm = format === 1, float = format === 3;
  if (!(pcm && [8, 16, 24, 32].includes(bits)) && !(float && (bits === 32 || bits === 64)))
    throw new FileProblem(`${name} is a WAV file of a kind this page cannot read (format ${format}, ${bits} bits); save it as PCM or 32-bit float`);
  const bytesPerSample = bits / 8;
  const frames = Math.floor(data.size / (bytesPerSample * Math.max(channels, 1)));
  checkShape(name, channels, frames, sampleRate);

  // The render tool's scaling: full scale is 2^(bits-1) for integers, so -1 is reachable and +1 is not.
  const out = Array.from({ length: channels }, () => new Float32Array(frames));
  let p = data.offset;
  for (let i = 0; i < frames; ++i) {
    for (let ch = 0; ch < channels; ++ch, p += bytesPerSample) {
      let v;
      if (float) v = bits === 32 ? view.getFloat32(p, true) : view.getFloat64(p, true);
      else if (bits === 16) v = view.getInt16(p, true) / 32768;
      else if (bits === 24) v = ((view.getUint8(p + 2) << 24) | (view.getUint8(p + 1) << 16) | (view.getUint8(p) << 8)) / 2147483648;
      else if (bits === 32) v = view.getInt32(p, true) / 2147483648;
      else v = (view.getUint8(p) - 128) / 128;
      out[ch][i] = v;
    }
  }
  return { name, sampleRate, channels: out };
}

/** The sample rate a compressed file says it has, so that it is decoded without resampling;
    0 when it does not say in a way read here. */
function announcedRate(bytes) {
  const b = new Uint8Array(bytes, 0, Math.min(bytes.byteLength, 65536));
  const text = (at, s) => s.split('').every((c, k) => b[at + k] === c.charCodeAt(0));
  if (text(0, 'fLaC') && b.length > 21) return (b[18] << 12) | (b[19] << 4) | (b[20] >> 4);
  if (text(0, 'OggS') && b.length > 27) {
    const packet = 27 + b[26];
    if (text(packet + 1, 'vorbis')) return b[packet + 12] | (b[packet + 13] << 8) | (b[packet + 14] << 16) | (b[packet + 15] << 24);
    if (text(packet, 'OpusHead')) return 48000;
  }
  let at = 0;
  if (text(0, 'ID3') && b.length > 10) at = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]);
  for (; at + 3 < b.length; ++at) {
    if (b[at] === 0xff && (b[at + 1] & 0xe0) === 0xe0) {
      const version = (b[at + 1] >> 3) & 3, index = (b[at + 2] >> 2) & 3;
      const rates = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] }[version];
      if (rates && index < 3 && ((b[at + 1] >> 1) & 3) !== 0) return rates[index];
    }
  }
  return 0;
}

/** The samples per channel a FLAC file's STREAMINFO announces; 0 when it does not say (a
    stream written without knowing its length) or the file is no plain FLAC. */
function announcedFlacLength(bytes) {
  if (bytes.byteLength < 26) return 0;
  const b = new Uint8Array(bytes, 0, 26);
  if (String.fromCharCode(b[0], b[1], b[2], b[3]) !== 'fLaC') return 0;
  // 36 bits: the low four of byte 21, then bytes 22 to 25.
  return (b[21] & 0x0f) * 2 ** 32 + ((b[22] << 24) >>> 0) + (b[23] << 16) + (b[24] << 8) + b[25];
}

/** Reads a File as the page holds a recording: { name, sampleRate, channels: [Float32Array] }.
    Throws FileProblem with the one message the page shows. */
export async function readRecording(file) {
  const name = file.name || 'the file';
  if (file.size === 0) throw new FileProblem(`${name} is empty`);
  if (file.size > maxFileBytes) throw new FileProblem(`${name} is too large for this page (${(file.size / 1024 ** 3).toFixed(1)} GB; it reads files up to 1 GB); squalion-render takes recordings of any length`);
  let bytes;
  try {
    bytes = await file.arrayBuffer();
  } catch (error) {
    throw new FileProblem(`${name} cannot be read (${error.name === 'NotReadableError' ? 'the browser was refused access or ran out of memory' : error.message})`);
  }
  const view = new DataView(bytes);
  const riff = bytes.byteLength >= 4 && (fourCC(view, 0) === 'RIFF' || fourCC(view, 0) === 'RF64');
  if (riff && bytes.byteLength >= 12 && fourCC(view, 8) === 'WAVE') return readWav(name, bytes);
  if (riff) throw new FileProblem(`${name} is cut short or is not a WAV file`);

  // Read before decoding: the decoder takes the bytes over.
  const rate = announcedRate(bytes), announced = announcedFlacLength(bytes);
  const decodeRate = rate >= 8000 && rate <= 768000 ? rate : 48000;
  let decoded;
  try {
    decoded = await new OfflineAudioContext(1, 1, decodeRate).decodeAudioData(bytes);
  } catch (error) {
    if (error instanceof RangeError) throw new FileProblem(`${name} is too long for this page to decode; squalion-render takes recordings of any length`);
    // Some browsers (Firefox) refuse a cut FLAC file whole where others decode what is there.
    if (announced > 0) throw new FileProblem(`${name} is cut short or damaged: its header announces ${announced} samples, and this browser could not decode them`);
    throw new FileProblem(`${name} is not audio this browser can decode (WAV, FLAC, MP3 and Ogg are)`);
  }
  // The decoder gives what it could decode and says nothing of the rest: a cut FLAC file is
  // told from its header, as a cut WAV file is.
  if (decoded.sampleRate === rate && announced > decoded.length)
    throw new FileProblem(`${name} is cut short: its header announces ${announced} samples, the file holds ${decoded.length}`);
  checkShape(name, decoded.numberOfChannels, decoded.length, decoded.sampleRate);
  const channels = [];
  for (let ch = 0; ch < decoded.numberOfChannels; ++ch) channels.push(decoded.getChannelData(ch));
  return { name, sampleRate: decoded.sampleRate, channels };
}

/** Channels as a 32-bit float WAV file, byte for byte as squalion-render --float writes it
    (the framework's WAV writer): RIFF, WAVE, a JUNK chunk of 52 zero bytes (the room a writer
    keeps for turning the header into RF64's), a plain 16-byte format chunk (IEEE float; mono
    and stereo need no channel mask), no fact chunk, then the samples, from byte 104 on. */
export function floatWav(channels, sampleRate) {
  const numChannels = channels.length, frames = channels[0].length;
  const bytesPerFrame = numChannels * 4;
  const dataBytes = frames * bytesPerFrame;
  const junkBytes = 52, header = 12 + 8 + junkBytes + 8 + 16 + 8;
  const buffer = new ArrayBuffer(header + dataBytes);
  const view = new DataView(buffer);
  const put = (at, s) => [...s].forEach((c, k) => view.setUint8(at + k, c.charCodeAt(0)));
  put(0, 'RIFF');
  view.setUint32(4, header - 8 + dataBytes, true);
  put(8, 'WAVE');
  put(12, 'JUNK');
  view.setUint32(16, junkBytes, true); // and its bytes stay zero
  const fmt = 20 + junkBytes;
  put(fmt, 'fmt ');
  view.setUint32(fmt + 4, 16, true);
  view.setUint16(fmt + 8, 3, true); // IEEE float
  view.setUint16(fmt + 10, numChannels, true);
  view.setUint32(fmt + 12, sampleRate, true);
  view.setUint32(fmt + 16, sampleRate * bytesPerFrame, true);
  view.setUint16(fmt + 20, bytesPerFrame, true);
  view.setUint16(fmt + 22, 32, true);
  put(fmt + 24, 'data');
  view.setUint32(fmt + 28, dataBytes, true);
  for (let ch = 0; ch < numChannels; ++ch) {
    const c = channels[ch];
    for (let i = 0, at = header + ch * 4; i < frames; ++i, at += bytesPerFrame) view.setFloat32(at, c[i], true);
  }
  return buffer;
}
