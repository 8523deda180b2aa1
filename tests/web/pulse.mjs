// A private PulseAudio sound server for the live tests of browsers without fake capture devices
// (Firefox, WebKit): its own runtime folder and socket, never the machine's server. It has an
// output that goes nowhere (a null sink, the default sink) and an input, "Squalion test guitar"
// (the default source): a mono source remapped from the monitor of a second null sink, which
// feed() plays a file into. Started and ended by the test, with everything it started.

import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { endOwned, ownedTempDir, removeOwnedDir, spawnOwned } from './driver.mjs';

const rate = 48000;

function run(command, args, env) {
  return new Promise((resolve, reject) => {
    execFile(command, args, { env, timeout: 10000 }, (error, stdout, stderr) => {
      if (error) reject(Object.assign(new Error(`${command} ${args.join(' ')}: ${stderr || error.message}`), { code: error.code }));
      else resolve(stdout);
    });
  });
}

export class PrivatePulse {
  /** Starts the server; throws when it cannot (scripts/setup installs pulseaudio). input
      false: the output only, no test guitar (browsers that offer no monitor as an input then
      find none). */
  static async start({ input = true } = {}) {
    const pulse = new PrivatePulse(input);
    try {
      await pulse.begin();
    } catch (error) {
      await pulse.stop();
      throw error;
    }
    return pulse;
  }

  constructor(input) {
    this.input = input;
    this.dir = ownedTempDir('squalion-pulse-');
    this.socket = path.join(this.dir, 'native');
    this.feeds = new Set();
    // What a client (a browser, pactl, paplay) needs to reach this server and no other.
    this.env = { ...process.env, PULSE_SERVER: `unix:${this.socket}`, PULSE_RUNTIME_PATH: this.dir, PULSE_COOKIE: path.join(this.dir, 'cookie') };
  }

  async begin() {
    const home = path.join(this.dir, 'home');
    fs.mkdirSync(path.join(home, '.config', 'pulse'), { recursive: true });
    // The server's own settings (no default.pa: only the modules below), at the engine's rate.
    fs.writeFileSync(path.join(home, '.config', 'pulse', 'daemon.conf'),
      `default-sample-rate = ${rate}\nalternate-sample-rate = ${rate}\navoid-resampling = yes\nflat-volumes = no\n`);
    const log = fs.openSync(path.join(this.dir, 'pulseaudio.log'), 'w');
    const sink = `rate=${rate} channels=2`;
    this.server = spawnOwned('pulseaudio', [
      '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--realtime=no', '--high-priority=no', '--log-target=stderr',
      '-L', `module-native-protocol-unix socket=${this.socket} auth-anonymous=1`,
      '-L', `module-null-sink sink_name=squalion_out ${sink} sink_properties=device.description=Squalion-test-output`,
      ...(this.input ? [
        '-L', `module-null-sink sink_name=squalion_feed ${sink} sink_properties=device.description=Squalion-test-feed`,
        '-L', `module-remap-source source_name=squalion_guitar master=squalion_feed.monitor channels=1 rate=${rate} source_properties=device.description=Squalion-test-guitar`,
      ] : []),
    ], { stdio: ['ignore', log, log], env: { ...this.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_RUNTIME_DIR: this.dir, DISPLAY: '' } }, { group: true });
    const ended = new Promise((resolve) => this.server.once('exit', (code) => resolve(code)));
    const end = Date.now() + 10000;
    for (;;) {
      if (this.server.spawnError) throw new Error(`pulseaudio could not be run (${this.server.spawnError.message}; scripts/setup installs pulseaudio)`);
      if (fs.existsSync(this.socket)) {
        try {
          await run('pactl', ['set-default-sink', 'squalion_out'], this.env);
          if (this.input) await run('pactl', ['set-default-source', 'squalion_guitar'], this.env);
          return;
        } catch (error) {
          if (error.code === 'ENOENT') throw new Error('pactl could not be run (scripts/setup installs pulseaudio-utils)');
          // not answering yet
        }
      }
      const code = await Promise.race([ended, new Promise((r) => setTimeout(() => r(undefined), 100))]);
      if (code !== undefined) throw new Error(`pulseaudio ended (${code}): ${this.log()}`);
      if (Date.now() > end) throw new Error(`pulseaudio did not answer in 10 s: ${this.log()}`);
    }
  }

  log() {
    try {
      const lines = fs.readFileSync(path.join(this.dir, 'pulseaudio.log'), 'utf8').split('\n').filter((l) => !l.startsWith('W:') && !l.startsWith('N:'));
      return lines.join(' ').slice(-600) || '(nothing logged)';
    } catch {
      return '(no log)';
    }
  }

  /** Plays a sound file into the test guitar, once, from now on. */
  feed(file) {
    const player = spawnOwned('paplay', ['--device=squalion_feed', file], { stdio: ['ignore', 'ignore', 'inherit'], env: this.env });
    this.feeds.add(player);
    player.on('exit', () => this.feeds.delete(player));
    return player;
  }

  async stop() {
    for (const player of this.feeds) await endOwned(player, 1000);
    if (this.server) await endOwned(this.server);
    removeOwnedDir(this.dir);
  }
}
