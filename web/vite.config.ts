import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react()],
  // Relative asset paths: the page is served from the desktop scheme and from any web origin.
  base: "./",
  build: { outDir: "dist", emptyOutDir: true, chunkSizeWarningLimit: 4096 },
  test: {
    globals: true,
    environment: "jsdom",
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "dist/**"],
    // The fake server's network guard serves the page's unit tests too: they reach no real port.
    setupFiles: ["./test/setup.ts", "../devserver/test/realNetworkGuard.ts"],
    // Cases wait on conditions, not on time; the bounds leave room for a machine busy with other work.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
