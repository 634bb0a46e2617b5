// The route guards: the signed-in user of a request, or the answer that
// refuses it. They live with the routes, as only the routes know requests.

import type { App } from "../app.js";
import { checkAccessToken, isAdmin } from "../auth.js";
import type { RequestContext } from "../http/context.js";
import { forbidden, unauthorized } from "../http/reply.js";
import type { User } from "../state.js";

/** The signed-in user of a bearer request, or 401. */
export function requireUser(ctx: RequestContext<App>): User {
  const header = ctx.header("authorization");
  const match = header ? /^Bearer\s+(.*)$/i.exec(header.trim()) : null;
  const accessToken = match?.[1]?.trim() ?? "";
  if (accessToken === "") throw unauthorized("Not authenticated.");
  const checked = checkAccessToken(ctx.app.state, accessToken);
  if (!checked.ok) throw unauthorized(checked.message, checked.code);
  checked.user.lastActiveAt = ctx.app.state.clock.iso();
  return checked.user;
}

export function requireAdmin(ctx: RequestContext<App>): User {
  const user = requireUser(ctx);
  if (!isAdmin(user)) throw forbidden("Administrator access required.");
  return user;
}
