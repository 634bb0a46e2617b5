// The router every route module adds its routes to.

import type { App } from "../app.js";
import type { Handler } from "../http/context.js";
import type { Router } from "../http/router.js";

export type ApiRouter = Router<Handler<App>>;
