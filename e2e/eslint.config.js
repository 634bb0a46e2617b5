import js from "@eslint/js";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist", "test-results", "playwright-report"] },
  {
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    files: ["**/*.ts"],
    languageOptions: {
      ecmaVersion: 2022,
      globals: { ...globals.node, ...globals.browser },
      parserOptions: { tsconfigRootDir: import.meta.dirname },
    },
  },
  {
    // Playwright reads a fixture's dependencies from its first parameter, so fixtures without any take `{}`.
    files: ["fixtures.ts"],
    rules: { "no-empty-pattern": "off" },
  },
);
