// Small logos of the services the assistant reaches, drawn for this app as simple marks.
import { Globe, FolderSearch, BookOpen, Search, Sparkles, PenLine, Trash2, Zap } from "lucide-react";
import type { ReactElement } from "react";
import type { ActivityIconKey, ProviderIconKey } from "../model/activityRows";

const size = 14;

export const providerIcons: Record<ProviderIconKey, () => ReactElement> = {
  google: () => (
    <svg width={size} height={size} viewBox="0 0 16 16" aria-hidden="true">
      <circle cx="8" cy="8" r="6" fill="none" stroke="#4a7be0" strokeWidth="2.4" strokeDasharray="28 10" />
      <rect x="8" y="7" width="6" height="2" fill="#4a7be0" />
    </svg>
  ),
  microsoft: () => (
    <svg width={size} height={size} viewBox="0 0 16 16" aria-hidden="true">
      <rect x="1" y="1" width="6.5" height="6.5" fill="#e0623f" />
      <rect x="8.5" y="1" width="6.5" height="6.5" fill="#6fae3a" />
      <rect x="1" y="8.5" width="6.5" height="6.5" fill="#3a8fd9" />
      <rect x="8.5" y="8.5" width="6.5" height="6.5" fill="#e7b52c" />
    </svg>
  ),
  outlook: () => (
    <svg width={size} height={size} viewBox="0 0 16 16" aria-hidden="true">
      <rect x="1" y="3" width="14" height="10" rx="1.5" fill="#2f74c8" />
      <path d="M1.8 4 8 8.6 14.2 4" fill="none" stroke="#fff" strokeWidth="1.4" />
    </svg>
  ),
  notion: () => (
    <svg width={size} height={size} viewBox="0 0 16 16" aria-hidden="true">
      <rect x="2" y="1.5" width="12" height="13" rx="1.5" fill="#fff" stroke="currentColor" strokeWidth="1.4" />
      <path d="M5.5 11.5v-7l5 7v-7" fill="none" stroke="currentColor" strokeWidth="1.4" />
    </svg>
  ),
  slack: () => (
    <svg width={size} height={size} viewBox="0 0 16 16" aria-hidden="true">
      <rect x="6" y="1" width="2.6" height="9" rx="1.3" fill="#d94a8c" />
      <rect x="7.4" y="6" width="2.6" height="9" rx="1.3" fill="#3aa676" />
      <rect x="1" y="7.4" width="9" height="2.6" rx="1.3" fill="#3a9ad9" />
      <rect x="6" y="6" width="9" height="2.6" rx="1.3" fill="#e7b52c" />
    </svg>
  ),
  korvane: () => (
    <svg width={size} height={size} viewBox="0 0 16 16" aria-hidden="true">
      <rect x="1" y="1" width="14" height="14" rx="4" fill="#4b4fd8" />
      <path d="M5.5 4v8M10.5 4 6 8l4.5 4" fill="none" stroke="#fff" strokeWidth="1.7" strokeLinecap="round" />
    </svg>
  ),
};

const lineIcons = {
  deleted: Trash2,
  search: Search,
  folder: FolderSearch,
  globe: Globe,
  read: BookOpen,
  skill: Sparkles,
  write: PenLine,
  zap: Zap,
};

export function ActivityIcon({ iconKey }: { iconKey: ActivityIconKey }) {
  if (iconKey in providerIcons)
    return <span className="activity-icon provider-icon">{providerIcons[iconKey as ProviderIconKey]()}</span>;
  const Icon = lineIcons[iconKey as keyof typeof lineIcons];
  return (
    <span className="activity-icon">
      <Icon size={size} strokeWidth={1.8} aria-hidden="true" />
    </span>
  );
}
