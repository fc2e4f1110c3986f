import { describe, expect, it, vi } from "vitest";
import { SubscriptionSlot } from "./useNativeSubscriptions";

describe("subscription slot", () => {
  it("releases an attached subscription once", () => {
    const slot = new SubscriptionSlot();
    const unlisten = vi.fn();
    slot.attach(unlisten);
    slot.release();
    slot.release();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it("ends a subscription that arrives after teardown at once", () => {
    const slot = new SubscriptionSlot();
    const unlisten = vi.fn();
    slot.release();
    slot.attach(unlisten);
    expect(unlisten).toHaveBeenCalledTimes(1);
  });
});
