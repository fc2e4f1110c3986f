// Colours come only from the theme's tokens: no style sheet or component writes a colour of its
// own, and every token used is declared (a misspelt token would silently draw nothing).
import { describe, expect, it } from "vitest";

const sources = import.meta.glob<string>(["../**/*.{css,ts,tsx}", "!../**/*.test.{ts,tsx}"], {
  query: "?raw",
  import: "default",
  eager: true,
});
const THEME = "./theme.css";
const theme = import.meta.glob<string>("./theme.css", { query: "?raw", import: "default", eager: true })[THEME];
const COLOUR_LITERAL = /#[0-9a-fA-F]{3,8}\b|\b(?:rgba?|hsla?)\(/g;
const ROOT_BLOCK = /:root\s*{([^}]*)}/;

describe("theme tokens", () => {
  it("reads the page's style sheets and components as text", () => {
    expect(sources["../components/components.css"]).toContain(".spinner {");
    expect(sources["../App.tsx"]).toContain("export function App()");
    expect(theme).toMatch(ROOT_BLOCK);
  });

  it("no colour is written outside the declarations of the theme's tokens", () => {
    const found = Object.entries(sources).flatMap(([path, text]) => {
      const checked = path === THEME ? text.replace(ROOT_BLOCK, "") : text;
      return [...checked.matchAll(COLOUR_LITERAL)].map((match) => `${path}: ${match[0]}`);
    });
    expect(found).toEqual([]);
  });

  it("every token used without a fallback is declared", () => {
    const declared = new Set([...(theme.match(ROOT_BLOCK)?.[1] ?? "").matchAll(/(--[a-z0-9-]+)\s*:/g)].map((match) => match[1]));
    const undeclared = Object.entries(sources).flatMap(([path, text]) =>
      [...text.matchAll(/var\((--[a-z0-9-]+)\s*\)/g)].map((match) => match[1]).filter((token) => !declared.has(token)).map((token) => `${path}: ${token}`),
    );
    expect(undeclared).toEqual([]);
  });
});
