// What of a message's Markdown is rendered: all of a text shown as it is; of a text that grows where it stands
// (a streamed answer), the text as it stood at its last full render, the rest shown plain until the next one.
//
// A full render costs a pass over the whole text (preparation and block split) and a parse of its last block, the
// earlier blocks being kept. A text whose render costs little renders on every change; a costlier one renders
// again once it has grown by a fixed fraction of that cost. Each render is then paid for by the growth before
// it, so that all the renders of a text growing to n characters cost O(n) together, in however many steps it
// grows.
import { splitMarkdownBlocks } from "./markdownBlocks";
import { prepareMessageMarkdown, type PreparedMarkdown } from "./markdownText";

// Below this cost, in characters parsed, a growing text renders on every change.
export const eagerRenderCost = 8 * 1024;
// A costlier text renders again once it has grown by this share of its render's cost.
export const renderStepShare = 1 / 4;
// A character of the whole text costs this much of a parsed one: preparing and splitting only scan lines.
const passWeight = 1 / 32;

export type MarkdownView = {
  // The text shown.
  text: string;
  // Whether it has grown where it stands since it was first shown.
  growing: boolean;
  // The start of `text` that is rendered; the rest is shown plain.
  rendered: string;
  prepared: PreparedMarkdown;
  blocks: string[];
};

function renderView(text: string, growing: boolean): MarkdownView {
  const prepared = prepareMessageMarkdown(text);
  // A text shown as it is parses once, whole, which costs less than one pipeline run per block.
  const blocks = growing ? splitMarkdownBlocks(prepared.body) : [prepared.body];
  return { text, growing, rendered: text, prepared, blocks };
}

export function markdownView(text: string): MarkdownView {
  return renderView(text, false);
}

// Whether a text grown from the view's rendered text to `length` characters renders again now.
export function rendersAgain(view: MarkdownView, length: number): boolean {
  const growth = length - view.rendered.length;
  const cost = (view.blocks.at(-1)?.length ?? 0) + growth + length * passWeight;
  return cost <= eagerRenderCost || growth >= cost * renderStepShare;
}

// The view of the message's new text.
export function nextMarkdownView(view: MarkdownView, text: string): MarkdownView {
  if (text === view.text) return view;
  const grew = text.startsWith(view.text);
  const growing = view.growing || grew;
  if (grew && !rendersAgain(view, text.length)) return { ...view, text };
  return renderView(text, growing);
}

// The view once the text has stopped growing: all of it rendered.
export function settledMarkdownView(view: MarkdownView): MarkdownView {
  return view.rendered.length === view.text.length ? view : renderView(view.text, view.growing);
}

// The text shown plain, in pieces of about this length that keep their bounds while it grows, so that only the
// last one changes (and is laid out again). A piece ends at a white space, so no word is cut.
export const plainPieceLength = 16 * 1024;

export function plainPieces(view: MarkdownView): string[] {
  const pieces: string[] = [];
  const { text } = view;
  const space = /\s/g;
  let start = view.rendered.length;
  while (start < text.length) {
    space.lastIndex = start + plainPieceLength;
    const end = space.exec(text)?.index ?? text.length;
    pieces.push(text.slice(start, end + 1));
    start = end + 1;
  }
  return pieces;
}
