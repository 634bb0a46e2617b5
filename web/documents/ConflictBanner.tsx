// Shown when a save met a newer revision: the user keeps their text or takes the stored one.
export function ConflictBanner(props: { message: string; onKeepMine: () => void; onLoadLatest: () => void }) {
  return (
    <div className="live-html-banner" role="alert">
      <span>{props.message}</span>
      <button type="button" className="live-html-button" onClick={props.onKeepMine}>
        Keep mine
      </button>
      <button type="button" className="live-html-button" onClick={props.onLoadLatest}>
        Load latest
      </button>
    </div>
  );
}
