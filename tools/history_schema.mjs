// Writes the page's history schema as a C++ header, so that the benchmarks
// build the same table, indexes and trigger the page does:
//   node tools/history_schema.mjs ui/history.js OUTPUT.hpp
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [source, output] = process.argv.slice(2);
if (!source || !output) {
  console.error('usage: history_schema.mjs HISTORY_JS OUTPUT_HPP');
  process.exit(2);
}
const history = await import(pathToFileURL(resolve(source)).href);

function fail(why) {
  console.error(`history_schema.mjs: ${source}: ${why}`);
  process.exit(1);
}

// The trigger's repeat check looks rows up by text; the benchmarks add that
// index after filling the table, or leave it out, to measure what it costs.
const isTextIndex = (statement) => /^CREATE INDEX IF NOT EXISTS \w+ ON olix \(text\);$/.test(statement);
const indexes = history.schemaStatements.filter((s) => s.startsWith('CREATE INDEX') && !isTextIndex(s));
const textIndexes = history.schemaStatements.filter(isTextIndex);
if (history.schemaStatements[0] !== history.createTableStatement) {
  fail('the schema does not start with the table');
}
if (!history.schemaStatements.includes(history.createTriggerStatement)) {
  fail('the schema has no repeat trigger');
}
if (indexes.length === 0 || textIndexes.length !== 1) {
  fail('expected the indexes and one index on the text');
}

function literal(text) {
  if (text.includes(')sql"')) {
    fail(`a statement holds the raw string's end: ${text}`);
  }
  return `R"sql(${text})sql"`;
}

const header = `#pragma once
// Written from ${source.split('/').slice(-2).join('/')} by tools/history_schema.mjs: the page's history
// schema, for the benchmarks. Edit the page's module, not this file.

namespace olix::bench::page {

inline constexpr const char* create_table = ${literal(history.createTableStatement)};
inline constexpr const char* indexes[] = {
${indexes.map((s) => `    ${literal(s)},`).join('\n')}
};
inline constexpr const char* text_index = ${literal(textIndexes[0])};
inline constexpr const char* trigger = ${literal(history.createTriggerStatement)};
// Bound: type, text, addition, application, device.
inline constexpr const char* insert = ${literal(history.insertStatement)};

}  // namespace olix::bench::page
`;
mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, header);
