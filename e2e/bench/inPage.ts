// The page-side halves of the page benchmarks, shared by the one in Chromium
// (Playwright evaluates them) and the one in the desktop program (WebDriver
// runs them, and the bare WebKitGTK page embeds them as text). Each function
// here runs in the page from its source text: none names an inner function,
// which the loader would wrap in a helper the page does not have.

export type OpenShown = { ms: number; messages: number };

// Clicks the sidebar item titled `name` and resolves one frame after the
// conversation's last message (`Step <last> changed`) is in the list's view:
// the frame that draws it.
export const openAndShow = async ({ name, last }: { name: string; last: number }): Promise<OpenShown> => {
  const item = [...document.querySelectorAll<HTMLElement>(".conversation-item")].find(
    (element) => element.querySelector(".conversation-title")?.textContent === name,
  );
  if (!item) throw new Error(`no sidebar item ${name}`);
  const start = performance.now();
  item.click();
  for (;;) {
    await new Promise(requestAnimationFrame);
    const messages = document.querySelectorAll(".chat-message");
    const shown = messages[messages.length - 1];
    const list = document.querySelector(".message-list");
    if (shown?.textContent?.includes(`Step ${last} changed`) && list) {
      const box = shown.getBoundingClientRect();
      const view = list.getBoundingClientRect();
      if (box.bottom > view.top && box.top < view.bottom) break;
    }
    if (performance.now() - start > 120_000) throw new Error("the conversation was not shown within 120 s");
  }
  await new Promise(requestAnimationFrame);
  return { ms: performance.now() - start, messages: document.querySelectorAll(".chat-message").length };
};

export type ScrollFrames = { longest: number; p95: number; frames: number };

// Scrolls the message list to its top in steps of one view a frame (at most
// 300 frames, then a jump), timing each frame.
export const scrollToTop = async (): Promise<ScrollFrames> => {
  const list = document.querySelector<HTMLElement>(".message-list")!;
  const frames: number[] = [];
  let before = await new Promise<number>(requestAnimationFrame);
  for (let step = 0; step < 300 && list.scrollTop > 0; step += 1) {
    list.scrollTop = Math.max(0, list.scrollTop - list.clientHeight);
    const now = await new Promise<number>(requestAnimationFrame);
    frames.push(now - before);
    before = now;
  }
  list.scrollTop = 0;
  for (let settle = 0; settle < 10; settle += 1) {
    const now = await new Promise<number>(requestAnimationFrame);
    frames.push(now - before);
    before = now;
  }
  const sorted = [...frames].sort((a, b) => a - b);
  return { longest: sorted[sorted.length - 1]!, p95: sorted[Math.floor(sorted.length * 0.95)]!, frames: frames.length };
};

// The floor of opening: the page's origin fetching the conversation from the
// service and decoding it, and one frame.
export const fetchAndDecode = async ({ url, bearer }: { url: string; bearer: string }): Promise<number> => {
  const start = performance.now();
  const answer = await fetch(url, { headers: { authorization: `Bearer ${bearer}` } });
  const record = (await answer.json()) as { messages: unknown[] };
  if (!Array.isArray(record.messages))
    throw new Error(`no messages: ${answer.status} ${JSON.stringify(record).slice(0, 200)}`);
  await new Promise(requestAnimationFrame);
  // Held, so that a heap figure taken next is what the decoded conversation alone takes.
  (window as unknown as { benchRecord: unknown }).benchRecord = record;
  return performance.now() - start;
};

// The time at which the last answer's last block shows `last`, or 0 while it does not. It reads that block alone:
// reading the whole answer's text each frame would cost the page a pass over all of it, which the floor (ended
// by the turn's end) never pays.
export const answerShownAt = (last: string): number => {
  const answers = document.querySelectorAll(".chat-message--assistant .message-content");
  let block = answers[answers.length - 1];
  while (block?.lastElementChild) block = block.lastElementChild;
  return block?.textContent?.includes(last) ? performance.now() : 0;
};

// From now on, collects the gaps between animation frames (and, where the
// engine reports them, long tasks) into `window.benchWatch`. A text, not a
// function: the loader would name the frame callback.
export const frameWatch = `(() => {
  const watch = { tasks: [], taskEnds: [], frames: [], frameEnds: [], last: performance.now(), on: true };
  if (PerformanceObserver.supportedEntryTypes.includes("longtask"))
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        watch.tasks.push(entry.duration);
        watch.taskEnds.push(entry.startTime + entry.duration);
      }
    }).observe({ type: "longtask" });
  watch.tick = (now) => {
    watch.frames.push(now - watch.last);
    watch.frameEnds.push(now);
    watch.last = now;
    if (watch.on) requestAnimationFrame(watch.tick);
  };
  requestAnimationFrame(watch.tick);
  window.benchWatch = watch;
})()`;

export type FramesSeen = {
  longestTask: number;
  longestFrame: number;
  slowFrames: number;
  slowFramesMs: number;
  // The same two, of the tasks and frames that ended by `until` (all of them without it), and of those after it.
  longestTaskUntil: number;
  longestFrameUntil: number;
  longestTaskAfter: number;
  longestFrameAfter: number;
};

// Stops the watch and sums up what it saw; `until` (a performance.now() time) marks the end of a part of it.
export const framesSeen = (until?: number | null): FramesSeen => {
  const watch = (
    window as unknown as {
      benchWatch: { tasks: number[]; taskEnds: number[]; frames: number[]; frameEnds: number[]; on: boolean };
    }
  ).benchWatch;
  watch.on = false;
  const slow = watch.frames.filter((gap) => gap > 50);
  const end = typeof until === "number" ? until : Infinity;
  return {
    longestTask: Math.max(0, ...watch.tasks),
    longestFrame: Math.max(0, ...watch.frames),
    slowFrames: slow.length,
    slowFramesMs: slow.reduce((sum, gap) => sum + gap, 0),
    longestTaskUntil: Math.max(0, ...watch.tasks.filter((_, index) => watch.taskEnds[index]! <= end)),
    longestFrameUntil: Math.max(0, ...watch.frames.filter((_, index) => watch.frameEnds[index]! <= end)),
    longestTaskAfter: Math.max(0, ...watch.tasks.filter((_, index) => watch.taskEnds[index]! > end)),
    longestFrameAfter: Math.max(0, ...watch.frames.filter((_, index) => watch.frameEnds[index]! > end)),
  };
};

// Resolves once the message list's rendered text has not changed for `frames` animation frames in a row (the
// last answer's last render done: what a long answer renders once it settles, or a step at a time once opened), with the time
// of its last change.
export const answerQuiet = async ({ frames, boundMs }: { frames: number; boundMs: number }): Promise<number> => {
  // The list, not the answer's element: a render may put the answer in an element of its own.
  const content = document.querySelector(".message-list");
  if (!content) throw new Error("no answer to wait for");
  let changedAt = performance.now();
  const observer = new MutationObserver(() => {
    changedAt = performance.now();
  });
  observer.observe(content, { childList: true, subtree: true, characterData: true });
  const start = performance.now();
  let unchanged = 0;
  while (unchanged < frames) {
    const before = changedAt;
    await new Promise(requestAnimationFrame);
    unchanged = changedAt === before ? unchanged + 1 : 0;
    if (performance.now() - start > boundMs) break;
  }
  observer.disconnect();
  return changedAt;
};

export type Reopened = { shownMs: number; settledMs: number };

// Opens the conversation `away` from the sidebar, then the one that was open again, and resolves once the answer
// that ends with `last` is shown (its last block holds it) and then quiet for `frames` frames: the times since the
// click that opened it again.
export const reopenAnswer = async ({
  away,
  last,
  frames,
  boundMs,
}: {
  away: string;
  last: string;
  frames: number;
  boundMs: number;
}): Promise<Reopened> => {
  const folded = [...document.querySelectorAll<HTMLElement>(".conversation-sidebar button[aria-expanded='false']")];
  folded.find((button) => button.textContent?.trim() === "Conversations")?.click();
  await new Promise(requestAnimationFrame);
  const active = document.querySelector<HTMLElement>(".conversation-item.active");
  const other = [...document.querySelectorAll<HTMLElement>(".conversation-item")].find(
    (item) => item.querySelector(".conversation-title")?.textContent === away,
  );
  if (!active || !other) throw new Error(`no open conversation, or none titled ${away}, in the sidebar`);
  const title = active.querySelector(".conversation-title")?.textContent ?? "";
  other.click();
  const leave = performance.now();
  for (;;) {
    await new Promise(requestAnimationFrame);
    const answers = document.querySelectorAll(".chat-message--assistant .message-content");
    const shown = answers[answers.length - 1];
    if (other.classList.contains("active") && !shown?.textContent?.includes(last)) break;
    if (performance.now() - leave > boundMs) throw new Error(`the conversation ${away} was not shown in time`);
  }
  const again = [...document.querySelectorAll<HTMLElement>(".conversation-item")].find(
    (item) => item.querySelector(".conversation-title")?.textContent === title,
  );
  if (!again) throw new Error(`the conversation ${title} left the sidebar`);
  const start = performance.now();
  again.click();
  let shownAt = 0;
  while (!shownAt) {
    await new Promise(requestAnimationFrame);
    const answers = document.querySelectorAll(".chat-message--assistant .message-content");
    let block = answers[answers.length - 1];
    while (block?.lastElementChild) block = block.lastElementChild;
    if (block?.textContent?.includes(last)) shownAt = performance.now();
    else if (performance.now() - start > boundMs) throw new Error("the answer was not shown again in time");
  }
  const content = document.querySelector(".message-list")!;
  let changedAt = shownAt;
  const observer = new MutationObserver(() => {
    changedAt = performance.now();
  });
  observer.observe(content, { childList: true, subtree: true, characterData: true });
  let unchanged = 0;
  while (unchanged < frames && performance.now() - start < boundMs) {
    const before = changedAt;
    await new Promise(requestAnimationFrame);
    unchanged = changedAt === before ? unchanged + 1 : 0;
  }
  observer.disconnect();
  return { shownMs: shownAt - start, settledMs: changedAt - start };
};

// The floor of opening an answer again, in the bare page: its paragraphs' text put into a fresh answer element at
// once, and two frames.
export const bareReopen = async (): Promise<Reopened> => {
  const answer = document.getElementById("answer")!;
  const texts = [...answer.children].map((paragraph) => paragraph.textContent ?? "");
  answer.replaceChildren();
  await new Promise(requestAnimationFrame);
  await new Promise(requestAnimationFrame);
  const start = performance.now();
  for (const text of texts) {
    const paragraph = document.createElement("p");
    paragraph.textContent = text;
    answer.append(paragraph);
  }
  await new Promise(requestAnimationFrame);
  const shownAt = performance.now();
  await new Promise(requestAnimationFrame);
  return { shownMs: shownAt - start, settledMs: shownAt - start };
};

// The bare page of the stream's floor: a scrolled element holding one answer.
export const bareStreamMarkup =
  '<div id="list" style="height:600px;width:800px;overflow-y:auto;padding:24px;font:16px/1.55 sans-serif">' +
  '<article id="answer"></article></div>';

// The stream's floor, in the bare page: takes one answer over the service's
// chat socket and appends each delta to the answer's text, scrolled to its
// bottom once per frame; resolves a frame after the turn's end.
export const bareStream = ({ url, bearer }: { url: string; bearer: string }) =>
  new Promise<{ start: number; end: number }>((resolve, reject) => {
    const list = document.getElementById("list")!;
    const answer = document.getElementById("answer")!;
    let paragraph = document.createElement("p");
    answer.append(paragraph);
    let queued = false;
    const start = performance.now();
    const socket = new WebSocket(url);
    socket.onopen = () => {
      socket.send(JSON.stringify({ type: "authenticate", request_id: "bench-auth", access_token: bearer }));
      socket.send(
        JSON.stringify({
          type: "start_turn",
          request_id: "bench-turn",
          // A key of its own: a key the server has seen replays that turn instead of streaming a new one.
          idempotency_key: `bench-turn-${performance.timeOrigin}-${Math.random()}`,
          conversation: { attachments: [], project_id: null, scoped_korvane_path: null },
          message: "Stream a long answer",
        }),
      );
    };
    socket.onerror = () => reject(new Error("the bare page's socket failed"));
    socket.onmessage = (event) => {
      const frame = JSON.parse(event.data as string) as {
        type: string;
        event_type?: string;
        payload?: { delta?: string };
      };
      if (frame.type !== "chat.event") return;
      if (frame.event_type === "answer_delta") {
        // Blank lines start a new paragraph, as the answer's Markdown does.
        const [first, ...rest] = (frame.payload?.delta ?? "").split("\n\n");
        paragraph.append(first!);
        for (const piece of rest) {
          paragraph = document.createElement("p");
          paragraph.append(piece);
          answer.append(paragraph);
        }
        if (!queued) {
          queued = true;
          requestAnimationFrame(() => {
            queued = false;
            list.scrollTop = list.scrollHeight;
          });
        }
      } else if (frame.event_type === "done") {
        socket.close();
        requestAnimationFrame(() => resolve({ start, end: performance.now() }));
      }
    };
  });
