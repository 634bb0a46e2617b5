import { isRouteErrorResponse } from "react-router";

export type RouteErrorDescription = { message: string; stack: string | null };

export const unknownRouteErrorMessage = "Something went wrong while rendering this view.";

export function describeRouteError(error: unknown): RouteErrorDescription {
  if (isRouteErrorResponse(error)) return { message: `${error.status} ${error.statusText}`, stack: null };
  if (error instanceof Error) return { message: error.message, stack: error.stack ?? null };
  if (typeof error === "string") return { message: error, stack: null };
  return { message: unknownRouteErrorMessage, stack: null };
}
