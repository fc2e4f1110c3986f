/// <reference types="vitest/config" />
import { defineConfig } from "vite";

// The page against the back end's own output (ctest ui_contract runs it with KESTROVA_CONTRACT_DUMP
// naming the program that prints it); not part of the page's own tests.
export default defineConfig({
  test: {
    environment: "node",
    include: ["test/contract/**/*.contract.ts"],
  },
});
