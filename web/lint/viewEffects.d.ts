import type { Rule } from "eslint";

export const viewEffectsRule: Rule.RuleModule;
