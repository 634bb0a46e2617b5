// How each row of the admin users table lays out, read in the page (the function is sent as source, so it
// names no inner function): whether its role select is as wide as the engine makes a select that shows its
// widest choice whole, arrow included, how many lines its e-mail address takes and whether it shows whole, and
// whether the row ends within the pane that scrolls the table.
export type UsersRowLayout = {
  address: string;
  withinPane: boolean;
  addressLines: number;
  addressWhole: boolean;
  roleWidth: number;
  roleNeeds: number;
};

export function usersRowLayouts(): UsersRowLayout[] {
  return [...document.querySelectorAll(".admin-table tbody tr:not(.admin-table-gap)")].map((row) => {
    const select = row.querySelector("select")!;
    const natural = select.cloneNode(true) as HTMLSelectElement;
    natural.style.cssText = "position: absolute; visibility: hidden; width: auto; min-width: 0; max-width: none";
    select.parentElement!.append(natural);
    const roleNeeds = natural.getBoundingClientRect().width;
    natural.remove();
    const box = row.querySelector("small")!;
    const address = box.querySelector("bdi")!;
    const pane = row.closest(".settings-content")!.getBoundingClientRect();
    return {
      address: address.textContent ?? "",
      withinPane: row.getBoundingClientRect().right <= pane.right + 0.5,
      addressWhole: box.scrollWidth <= box.clientWidth,
      // An engine may give a line's text in several boxes: lines are told apart by their tops.
      addressLines: new Set([...address.getClientRects()].map((part) => Math.round(part.top))).size,
      roleWidth: select.getBoundingClientRect().width,
      roleNeeds,
    };
  });
}
