// Every route of the API under /v1, in matching order.

import { json } from "../http/reply.js";
import { Router } from "../http/router.js";
import type { ApiRouter } from "./apiRouter.js";
import { addAccountRoutes } from "./accounts.js";
import { addChatRoutes } from "./chat.js";
import { addChatExtraRoutes } from "./chatExtras.js";
import { addAdminRoutes } from "./admin.js";
import { addFileDropRoutes } from "./fileDrops.js";
import { addFolderRoutes } from "./folders.js";
import { addIntegrationRoutes } from "./integrations.js";
import { addKnowledgeRoutes } from "./knowledge.js";
import { addMcpRoutes } from "./mcp.js";
import { addPinnedRoutes } from "./pinned.js";
import { addUploadRoutes } from "./uploads.js";

export function buildApiRouter(): ApiRouter {
  const router: ApiRouter = new Router();
  router.add("GET", "/v1/health", () => json({ status: "ok" }));
  addAccountRoutes(router);
  addChatRoutes(router);
  addChatExtraRoutes(router);
  addUploadRoutes(router);
  addKnowledgeRoutes(router);
  addFolderRoutes(router);
  addFileDropRoutes(router);
  addPinnedRoutes(router);
  addAdminRoutes(router);
  addMcpRoutes(router);
  addIntegrationRoutes(router);
  return router;
}
