// Brand marks and descriptions of the managed MCP apps, by app key.
import type { ReactNode } from "react";
import linearMark from "./assets/linear.svg";

const mark = (background: string, letter: string): ReactNode => (
  <svg viewBox="0 0 40 40" width="40" height="40" aria-hidden="true">
    <rect width="40" height="40" rx="9" fill={background} />
    <text
      x="20"
      y="27"
      textAnchor="middle"
      fontSize="20"
      fontWeight="700"
      fill="#fff"
      fontFamily="system-ui, sans-serif"
    >
      {letter}
    </text>
  </svg>
);

export const notionLogo = mark("#111111", "N");

export const managedAppCatalogue: Record<string, { mark: ReactNode; description: string }> = {
  notion: { mark: notionLogo, description: "Find and use information from your Notion pages and databases." },
  jira: { mark: mark("#0052CC", "J"), description: "Read Jira projects, issues, and status updates while you work." },
  linear: {
    mark: <img src={linearMark} alt="" width={40} height={40} />,
    description: "Access Linear projects and issues to track work and progress.",
  },
  github: {
    mark: mark("#24292F", "G"),
    description: "Search repositories, issues, pull requests, and code from GitHub.",
  },
};

export function catalogueEntry(appKey: string): { mark: ReactNode; description: string } | null {
  return Object.hasOwn(managedAppCatalogue, appKey) ? managedAppCatalogue[appKey]! : null;
}
