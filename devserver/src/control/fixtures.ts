// Workspace content the control API builds on demand for page benchmarks: long
// conversations and big knowledge folders.

import { createConversation, newMessage } from "../chatTurns.js";
import { putDocument, storageKey } from "../knowledge.js";
import type { Conversation, DevState, User } from "../state.js";

/** A conversation of `count` messages: questions and Markdown answers in turn. */
export function longConversation(state: DevState, user: User, title: string, count: number): Conversation {
  const conversation = createConversation(state, user, { projectId: null, title, scopedKorvanePath: null });
  for (let index = 0; index < count; index += 1) {
    const turn = Math.floor(index / 2) + 1;
    conversation.messages.push(
      index % 2 === 0
        ? newMessage(state, conversation, {
            role: "user",
            content: `Question ${turn}: what changed in step ${turn}?`,
          })
        : newMessage(state, conversation, { role: "assistant", content: longAnswer(turn) }),
    );
  }
  return conversation;
}

/** `count` small Markdown documents ("file-00001.md", ...) in `folder`, a tree path as `userId` sees it. */
export function bigFolder(state: DevState, userId: string, folder: string, count: number): void {
  const digits = String(count).length;
  for (let index = 1; index <= count; index += 1) {
    const name = `file-${String(index).padStart(digits, "0")}.md`;
    putDocument(state, storageKey(userId, `${folder}/${name}`), `# File ${index}\n`);
  }
}

function longAnswer(turn: number): string {
  return [
    `Step ${turn} changed **three** things:`,
    "",
    `1. The plan for week ${turn} moved to \`workspace/Plan.md\`.`,
    "2. Two reviews were merged into one.",
    "3. The budget line *Tools* grew by 5 %.",
    "",
    "| item | before | after |",
    "|---|---|---|",
    "| reviews | 2 | 1 |",
    `| tools | ${1000 + turn} | ${1050 + turn} |`,
  ].join("\n");
}
