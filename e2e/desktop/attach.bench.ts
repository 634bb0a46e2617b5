// Attaching a large file in the real program's composer, signed in against
// the devserver. Prints one JSON line per round and one summary line:
// - the longest gap of the page's main thread (a MessageChannel ping-pong
//   running from the file input's change until the chip is ready), beside
//   the longest gap of the same ping-pong in the same page left idle for as
//   long, just before (the floor: what the machine's load alone gives);
// - the time from the change until the chip is ready, beside a direct
//   multipart upload of the same bytes to the same server by this script (the
//   floor: the server's and the loopback's share of that time).
//   KORVANE_BINARY=<path> tsx e2e/desktop/attach.bench.ts [MiB] [rounds]   (inside xvfb-run + dbus-run-session)
import { freshEnvironment, signIn, startDesktop, usable } from "./program";

const mib = Number(process.argv[2] ?? 63);
const rounds = Number(process.argv[3] ?? 3);
const size = mib * 1024 * 1024;

const desktop = await startDesktop(freshEnvironment("attach-bench"));
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
try {
  const session = await desktop.launch();
  await signIn(session, desktop.server.url);
  await session.waitFor("the composer", () => usable(session, "[data-testid='composer-file-input']"));
  await session.setScriptTimeout(600_000);
  const login = await fetch(`${desktop.server.url}/v1/auth/login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ email: "demo@korvane.local", password: "demo-password" }),
  });
  const token = ((await login.json()) as { tokens: { access_token: string } }).tokens.access_token;
  const rows: { gap: number; idleGap: number; took: number; direct: number }[] = [];
  for (let round = 0; round < rounds; round++) {
    const name = `attach-${round}.md`;
    const result = await session.executeAsync<{ gap: number; idleGap: number; took: number; outcome: string } | string>(
      `const [name, size, done] = arguments;
       const watch = () => {
         let last = performance.now(), longest = 0, on = true;
         const channel = new MessageChannel();
         channel.port1.onmessage = () => {
           const now = performance.now();
           longest = Math.max(longest, now - last);
           last = now;
           if (on) channel.port2.postMessage(0);
         };
         channel.port2.postMessage(0);
         return () => { on = false; return Math.max(longest, performance.now() - last); };
       };
       const chipOf = () => [...document.querySelectorAll(".attachment-chip")].find((c) => c.textContent.includes(name));
       const settled = () => {
         const chip = chipOf();
         if (!chip || chip.classList.contains("attachment-chip--uploading") || chip.classList.contains("attachment-chip--queued")) return null;
         return chip.querySelector(".attachment-chip__error")?.textContent ?? "ready";
       };
       (async () => {
         const bytes = new Uint8Array(size);
         for (let i = 0; i < size; i += 4096) bytes[i] = i & 255;
         const files = new DataTransfer();
         files.items.add(new File([bytes], name));
         const input = document.querySelector("[data-testid='composer-file-input']");
         await new Promise((r) => setTimeout(r, 1000));
         // The floor: the same watch over the idle page for a few seconds.
         let stop = watch();
         await new Promise((r) => setTimeout(r, 3000));
         const idleGap = stop();
         stop = watch();
         const start = performance.now();
         input.files = files.files;
         input.dispatchEvent(new Event("change", { bubbles: true }));
         let outcome = null;
         while ((outcome = settled()) === null) await new Promise((r) => setTimeout(r, 20));
         const took = performance.now() - start;
         const gap = stop();
         chipOf()?.querySelector(".attachment-chip__remove")?.click();
         return { gap, idleGap, took, outcome };
       })().then(done, (e) => done(String(e)));`,
      name,
      size,
    );
    if (typeof result === "string" || result.outcome !== "ready")
      throw new Error(`round ${round}: ${JSON.stringify(result)}`);
    // The floor of the upload's time: the same bytes sent by this script.
    const form = new FormData();
    form.append("file", new Blob([new Uint8Array(size)]), name);
    const start = performance.now();
    const answer = await fetch(`${desktop.server.url}/v1/chat/uploads`, {
      method: "POST",
      headers: { authorization: `Bearer ${token}` },
      body: form,
    });
    await answer.text();
    const direct = performance.now() - start;
    if (!answer.ok) throw new Error(`the direct upload answered ${answer.status}`);
    const row = { gap: result.gap, idleGap: result.idleGap, took: result.took, direct };
    rows.push(row);
    console.log(JSON.stringify({ case: `attach ${mib} MiB, round ${round}`, ...row }));
  }
  const [gap, idleGap, took, direct] = (["gap", "idleGap", "took", "direct"] as const).map((k) =>
    median(rows.map((r) => r[k])),
  );
  console.log(
    JSON.stringify({
      case: `attach ${mib} MiB, medians of ${rounds}`,
      longest_main_thread_gap_ms: +gap!.toFixed(1),
      idle_floor_gap_ms: +idleGap!.toFixed(1),
      gap_ratio: +(gap! / idleGap!).toFixed(2),
      until_ready_ms: +took!.toFixed(0),
      direct_upload_ms: +direct!.toFixed(0),
      time_ratio: +(took! / direct!).toFixed(2),
    }),
  );
} finally {
  await desktop.stop();
}
