// A React key per record object: a component keyed with it starts afresh whenever a new record
// takes the place of the old one, even when the two hold equal values.

const keys = new WeakMap<object, string>();
let issued = 0;

export function objectKey(record: object): string {
  let key = keys.get(record);
  if (key === undefined) {
    issued += 1;
    key = String(issued);
    keys.set(record, key);
  }
  return key;
}
