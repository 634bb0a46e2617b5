import { describe, expect, it } from "vitest";
import {
  avatarInitial,
  canManageUsers,
  chooseScreen,
  rightPaneWidthForClientX,
  sidebarWidthForClientX,
} from "./layoutRules";

const apps = [
  { id: "sales", title: "Sales" },
  { id: "a/b c", title: "Odd id" },
];

describe("chooseScreen", () => {
  type Row = [
    name: string,
    pathname: string,
    applications: typeof apps,
    reader: string,
    composer: string | null,
    expected: Partial<ReturnType<typeof chooseScreen>> & { activeApplicationId?: string | null },
  ];
  it.each<Row>([
    [
      "chat, reader closed",
      "/chat",
      apps,
      "closed",
      "closed",
      { showReader: false, showComposer: false, railMode: false },
    ],
    ["chat, reader open", "/chat", apps, "ready", "closed", { showReader: true, showComposer: false }],
    ["chat, reader loading", "/", apps, "loading", null, { showReader: true }],
    ["composer wins over the reader", "/chat", apps, "ready", "ready", { showReader: false, showComposer: true }],
    ["composer state absent", "/chat", apps, "closed", null, { showComposer: false }],
    [
      "files hides both panes",
      "/files",
      apps,
      "ready",
      "ready",
      { isFilesRoute: true, showReader: false, showComposer: false, railMode: true },
    ],
    [
      "admin hides both panes",
      "/admin",
      apps,
      "ready",
      null,
      { isAdminRoute: true, showReader: false, railMode: true },
    ],
    ["files with a trailing segment is not the files route", "/files/x", apps, "closed", null, { isFilesRoute: false }],
    [
      "open pinned application",
      "/dashboard/sales",
      apps,
      "ready",
      "ready",
      { activeApplicationId: "sales", showReader: false, showComposer: false, railMode: true, redirectToChat: false },
    ],
    [
      "encoded id",
      "/dashboard/a%2Fb%20c",
      apps,
      "closed",
      null,
      { activeApplicationId: "a/b c", redirectToChat: false },
    ],
    [
      "unknown id leads to the chat",
      "/dashboard/nope",
      apps,
      "ready",
      null,
      { activeApplicationId: null, dashboardId: "nope", showReader: true, redirectToChat: true },
    ],
    [
      "known id before the list is loaded",
      "/dashboard/sales",
      [],
      "closed",
      null,
      { activeApplicationId: null, redirectToChat: true },
    ],
    [
      "malformed id is an unknown application",
      "/dashboard/%E0",
      apps,
      "closed",
      null,
      { activeApplicationId: null, dashboardId: "%E0", redirectToChat: true },
    ],
    [
      "malformed id never matches an id spelled the same",
      "/dashboard/%E0",
      [{ id: "%E0", title: "Raw" }],
      "closed",
      null,
      { activeApplicationId: null, redirectToChat: true },
    ],
    [
      "empty dashboard id is no dashboard",
      "/dashboard/",
      apps,
      "closed",
      null,
      { dashboardId: null, redirectToChat: false },
    ],
  ])("%s", (_name, pathname, applications, readerStatus, composerStatus, expected) => {
    const choice = chooseScreen({ pathname, applications, readerStatus, composerStatus });
    const { activeApplicationId, ...rest } = expected;
    expect(choice).toMatchObject(rest);
    if (activeApplicationId !== undefined) expect(choice.activeApplication?.id ?? null).toBe(activeApplicationId);
  });
});

describe("pane bounds", () => {
  it.each([
    ["window 1000 wide reaches 480", 1000, 900, 480],
    ["window 1000 wide, pointer inside the bounds", 1000, 400, 400],
    ["window 800 wide stays at 325", 800, 700, 325],
    ["window 800 wide, pointer far left", 800, 10, 325],
    ["wide window caps at 500", 2000, 1500, 500],
  ])("sidebar: %s", (_name, innerWidth, clientX, expected) => {
    expect(sidebarWidthForClientX(clientX, innerWidth)).toBe(expected);
  });

  it.each([
    ["window 1200 wide reaches 780", 1200, 0, 780],
    ["window 1200 wide, pointer near the right edge", 1200, 1100, 280],
    ["window 1200 wide, inside the bounds", 1200, 700, 500],
    ["window 600 wide stays at 280", 600, 0, 280],
    ["wide window caps at 900", 2400, 0, 900],
  ])("right pane: %s", (_name, innerWidth, clientX, expected) => {
    expect(rightPaneWidthForClientX(clientX, innerWidth)).toBe(expected);
  });
});

describe("avatar and roles", () => {
  it.each([
    ["a name", "demo user", "D"],
    ["leading spaces", "   maria", "M"],
    ["an e-mail", "x@korvane.local", "X"],
    ["empty", "", "U"],
    ["only blanks", "   ", "U"],
    ["a letter outside the basic plane", "𝒜lice", "𝒜"],
  ])("initial of %s", (_name, displayName, expected) => {
    expect(avatarInitial(displayName)).toBe(expected);
  });

  it.each([
    ["admin", true],
    ["super_admin", true],
    ["member", false],
    ["Admin", false],
    ["", false],
    [null, false],
  ])("role %s manages users: %s", (role, expected) => {
    expect(canManageUsers(role)).toBe(expected);
  });
});
