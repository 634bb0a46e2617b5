// The searching card of a fresh turn, the working card and the live activity rows of a streaming answer.
import { useEffect, useState } from "react";
import {
  buildActivityRows,
  displayActivities,
  hasRetryCountdown,
  retryCountdownText,
  visibleActivities,
  workingLabel,
} from "../model/activityRows";
import { searchingSamples, searchingTitles } from "../model/cardModels";
import type { ChatActivityRecord, ChatUiMessage, SearchScene } from "../../shared/chatTypes";
import { ActivityIcon, providerIcons } from "./providerIcons";

export function AnimatedDots() {
  return (
    <span className="animated-dots" aria-hidden="true">
      <span />
      <span />
      <span />
    </span>
  );
}

export function SearchingCard({ scene }: { scene: SearchScene }) {
  return (
    <div className="searching-card">
      <p className="searching-card__title">
        {searchingTitles[scene]} <AnimatedDots />
      </p>
      <ul className="searching-card__samples">
        {searchingSamples[scene].map((sample) => (
          <li key={sample.label}>
            <span className="activity-icon provider-icon">{providerIcons[sample.iconKey]()}</span>
            {sample.label}
          </li>
        ))}
      </ul>
    </div>
  );
}

// The current time, redrawn every second while a retry countdown is shown.
function useSecondClock(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

export function ActivityRows({ activities }: { activities: ChatActivityRecord[] }) {
  const counting = activities.some(hasRetryCountdown);
  const now = useSecondClock(counting);
  const shown = visibleActivities(activities).map((activity) =>
    hasRetryCountdown(activity) ? { ...activity, message: retryCountdownText(activity, now) } : activity,
  );
  const rows = buildActivityRows(shown);
  if (rows.length === 0) return null;
  return (
    <ul className="activity-rows">
      {rows.map((row, index) => (
        <li
          key={`${index}-${row.iconKey}-${row.label}`}
          className={row.tone === "deleted" ? "activity-row activity-row--deleted" : "activity-row"}
        >
          <ActivityIcon iconKey={row.iconKey} />
          {row.prefix ? <strong className="activity-row__prefix">{row.prefix}</strong> : null}
          {row.emphasis ? (
            <strong className="activity-row__label">{row.label}</strong>
          ) : (
            <span className="activity-row__label">{row.label}</span>
          )}
        </li>
      ))}
    </ul>
  );
}

export function WorkingLabel({ activities }: { activities: ChatActivityRecord[] }) {
  return (
    <p className="working-label">
      {workingLabel(activities)} <AnimatedDots />
    </p>
  );
}

export function WorkingCard({ message }: { message: ChatUiMessage }) {
  let activities = displayActivities(message);
  if (visibleActivities(activities).length === 0) {
    const lastRead = message.readActivities?.[message.readActivities.length - 1];
    if (lastRead)
      activities = [{ kind: "reading", message: `Read ${lastRead.filename || lastRead.path || lastRead.message}` }];
  }
  return (
    <div className="working-card">
      <WorkingLabel activities={activities} />
      <ActivityRows activities={activities} />
    </div>
  );
}
