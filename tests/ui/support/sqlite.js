// The back end's `execute` (and `execute_each`) over a real SQLite file,
// through Debian's Python: one statement, texts bound to its placeholders, every cell answered as text
// (NULL as empty text), and the database's error text on failure. One helper
// process per database answers the statements in the order they were sent.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const server = `
import json, sqlite3, sys
if sys.argv[2:] == ["read-only"]:
    db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True, isolation_level=None, timeout=5)
else:
    db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=5)
def cell(value):
    if value is None:
        return ""
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    return str(value)
def run(query, params):
    return [[cell(value) for value in row] for row in db.execute(query, params).fetchall()]
for line in sys.stdin:
    request = json.loads(line)
    try:
        if "queries" in request:
            answer = {"ok": [run(query, []) for query in request["queries"]]}
        else:
            answer = {"ok": run(request["query"], request["params"])}
    except Exception as error:
        # As the back end closes the connection after a list: what it began is undone.
        if "queries" in request and db.in_transaction:
            db.rollback()
        answer = {"err": str(error)}
    sys.stdout.write(json.dumps(answer) + "\\n")
    sys.stdout.flush()
`;

// Answers {execute(query, params), file, remove()}. With readOnlyOf, the
// file of another such database opened for reading only, as the back end
// opens a file it cannot write; its remove() leaves the file.
export async function sqliteDatabase({ readOnlyOf } = {}) {
  const dir = readOnlyOf ? null : await mkdtemp(join(tmpdir(), 'olix-ui-db-'));
  const file = readOnlyOf?.file ?? join(dir, 'olix.db');
  const args = readOnlyOf ? [file, 'read-only'] : [file];
  const child = spawn('/usr/bin/python3', ['-c', server, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const { ok, err } = JSON.parse(line);
    const { resolve, reject } = waiting.shift();
    if (err !== undefined) {
      reject(err);
    } else {
      resolve(ok);
    }
  });
  // A list of statements in place of one runs them in order and answers each one's rows.
  const execute = (query, params = []) =>
    new Promise((resolve, reject) => {
      waiting.push({ resolve, reject });
      child.stdin.write(`${JSON.stringify(Array.isArray(query) ? { queries: query } : { query, params })}\n`);
    });
  const remove = async () => {
    child.stdin.end();
    await new Promise((resolve) => (child.exitCode === null ? child.once('exit', resolve) : resolve()));
    if (dir) {
      await rm(dir, { recursive: true, force: true });
    }
  };
  return { execute, file, remove };
}
