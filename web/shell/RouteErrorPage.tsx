import type { PointerEvent as ReactPointerEvent } from "react";
import { useRouteError } from "react-router";
import { describeRouteError } from "./routeError";
import { dragRegionAttribute, startWindowDrag } from "../shared/windowDrag";
import "./RouteErrorPage.css";

// Replaces the whole page when rendering under "/" fails; "Reload" is the way back.
export function RouteErrorPage() {
  const { message, stack } = describeRouteError(useRouteError());
  const onDrag = (event: ReactPointerEvent) => {
    // A drag that will not start is of no consequence on this screen.
    startWindowDrag(event).catch(() => undefined);
  };
  return (
    <div className="route-error" role="alert">
      <div className="route-error__drag" aria-hidden="true" {...{ [dragRegionAttribute]: "" }} onPointerDown={onDrag} />
      <div className="route-error__card">
        <h1 className="route-error__title">Something went wrong</h1>
        <p className="route-error__body">
          Korvane hit an unexpected problem displaying this screen. Reloading usually fixes it. If it keeps happening,
          let us know what you were doing.
        </p>
        <button
          type="button"
          className="route-error__button route-error__button--primary"
          onClick={() => window.location.reload()}
        >
          Reload
        </button>
        {message ? (
          <details className="route-error__details">
            <summary className="route-error__summary">Technical details</summary>
            <pre className="route-error__stack">{stack ?? message}</pre>
          </details>
        ) : null}
      </div>
    </div>
  );
}
