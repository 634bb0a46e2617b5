// Opening a document from the reader must not make the chat jump: the message list's scroll
// position is put back at once and over the next two frames, as the reader's layout settles.
export function keepChatScroll(host: HTMLElement | null, open: () => void): void {
  const list = host?.querySelector<HTMLElement>(".active-chat .message-list") ?? null;
  if (!list) {
    open();
    return;
  }
  const top = list.scrollTop;
  open();
  list.scrollTop = top;
  window.requestAnimationFrame(() => {
    list.scrollTop = top;
    window.requestAnimationFrame(() => {
      list.scrollTop = top;
    });
  });
}
