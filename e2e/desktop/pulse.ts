// A PulseAudio daemon of the test's own, whose default source is the monitor
// of a null sink: what is played into the sink is what a microphone hears.
// The program reaches it through PortAudio, ALSA's default device and the
// ALSA pulse plugin, which follows PULSE_SERVER.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { until } from "./keyring";

const run = promisify(execFile);

export type RunningPulse = {
  // The environment entries that point clients at this daemon.
  env: NodeJS.ProcessEnv;
  // Plays a WAV file into the null sink and resolves when it has been played.
  play: (wav: string) => Promise<void>;
  // Whether some client is recording from the daemon.
  recording: () => Promise<boolean>;
  stop: () => void;
};

export async function startPulse(folder: string): Promise<RunningPulse> {
  mkdirSync(folder, { recursive: true });
  const socket = join(folder, "native");
  const script = join(folder, "default.pa");
  writeFileSync(
    script,
    [
      `load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
      "load-module module-null-sink sink_name=journey",
      "set-default-sink journey",
      "set-default-source journey.monitor",
      "",
    ].join("\n"),
  );
  const env: NodeJS.ProcessEnv = { PULSE_SERVER: `unix:${socket}` };
  const own = {
    ...process.env,
    ...env,
    HOME: folder,
    PULSE_RUNTIME_PATH: join(folder, "run"),
    PULSE_STATE_PATH: join(folder, "state"),
  };
  const daemon: ChildProcess = spawn(
    "pulseaudio",
    ["--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-n", "-F", script],
    { env: own, stdio: ["ignore", "ignore", "inherit"] },
  );
  await until("the sound server", async () => (await run("pactl", ["info"], { env: own })).stdout.includes("journey"));
  return {
    env,
    play: async (wav) => {
      await run("paplay", [wav], { env: own });
    },
    recording: async () => (await run("pactl", ["list", "short", "source-outputs"], { env: own })).stdout.trim() !== "",
    stop: () => daemon.kill("SIGTERM"),
  };
}

// A mono 16-bit WAV file of a sine tone.
export function writeTone(file: string, seconds: number, frequency = 440, rate = 44_100): void {
  const count = Math.round(seconds * rate);
  const data = Buffer.alloc(count * 2);
  for (let i = 0; i < count; i++) {
    data.writeInt16LE(Math.round(0.4 * 32767 * Math.sin((2 * Math.PI * frequency * i) / rate)), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVE", 8);
  header.write("fmt ", 12);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(data.length, 40);
  writeFileSync(file, Buffer.concat([header, data]));
}
