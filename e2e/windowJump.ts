// A jump of a windowed list's pane into rows never drawn, as a drag of its scrollbar makes, read in the page (the
// functions are sent as source, so they name no inner function).

// Puts the pane's scroll halfway down its content and answers the offset it took.
export function jumpHalfway(pane: Element): number {
  pane.scrollTop = Math.round(pane.scrollHeight / 2);
  return pane.scrollTop;
}

// Where the pane's scroll stands once a drawn row of `rows` covers its top edge (null until one does).
export function scrollOnceDrawn(pane: Element, rows: string): number | null {
  const top = pane.getBoundingClientRect().top + 1;
  const covered = [...pane.querySelectorAll(rows)].some((row) => {
    const box = row.getBoundingClientRect();
    return box.top <= top && box.bottom > top;
  });
  return covered ? pane.scrollTop : null;
}
