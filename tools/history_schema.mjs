// Writes the page's history schema as a C++ header, so that the benchmarks
// build the same table, indexes and trigger the page does:
//   node tools/history_schema.mjs ui/strip/history.js OUTPUT.hpp
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [source, output] = process.argv.slice(2);
if (!source || !output) {
  console.error('usage: history_schema.mjs HISTORY_JS OUTPUT_HPP');
  process.exit(2);
}
const history = await import(pathToFileURL(resolve(source)).href);
// The page's query builder lives beside the schema.
const { buildHistoryQuery } = await import(pathToFileURL(resolve(dirname(source), 'historyQuery.js')).href);

function fail(why) {
  console.error(`history_schema.mjs: ${source}: ${why}`);
  process.exit(1);
}

// The trigger's repeat check looks rows up by text; the benchmarks add that
// index after filling the table, or leave it out, to measure what it costs.
const isTextIndex = (statement) => /^CREATE INDEX IF NOT EXISTS \w+ ON olix \(text\);$/.test(statement);
const indexes = history.schemaStatements.filter((s) => s.startsWith('CREATE INDEX') && !isTextIndex(s));
const textIndexes = history.schemaStatements.filter(isTextIndex);
// What a start sends after the table and its indexes.
const afterRows = history.schemaStatements.filter(
  (s) => s !== history.createTableStatement && !s.startsWith('CREATE INDEX'),
);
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

const cString = (text) => JSON.stringify(text);

// The page's queries the benchmarks time: the page and its count after a
// capture, under a filter, and for searches of three letters (frequent, rarer,
// none, outside ASCII, and one that also names an application).
const queryCases = [
  ['refresh', {}],
  ['red bookmarks', { tag: 1 }],
  ['repeats', { tag: 4 }],
  ['images', { tag: 5 }],
  ['search "the"', { search: 'the' }],
  ['search "rev"', { search: 'rev' }],
  ['search "qzx"', { search: 'qzx' }],
  ['search "日本語"', { search: '日本語' }],
  ['search "cod" (also an application)', { search: 'cod', applications: ['code'] }],
  ['search "rev", green bookmarks', { search: 'rev', tag: 3 }],
].map(([name, options]) => {
  const built = buildHistoryQuery({ offset: 0, applications: [], ...options });
  const list = (params) => `{${params.map(cString).join(', ')}}`;
  return [
    `    {${cString(name)},`,
    `     ${literal(built.query)},`,
    `     ${literal(built.countQuery)},`,
    `     ${list(built.params)},`,
    `     ${list(built.countParams ?? built.params)}},`,
  ].join('\n');
});

const header = `#pragma once
// Written from ${source.split('/').slice(-2).join('/')} by tools/history_schema.mjs: the page's history
// schema and queries, for the benchmarks. Edit the page's module, not this file.

#include <string>
#include <vector>

namespace olix::bench::page {

inline constexpr const char* create_table = ${literal(history.createTableStatement)};
inline constexpr const char* indexes[] = {
${indexes.map((s) => `    ${literal(s)},`).join('\n')}
};
inline constexpr const char* text_index = ${literal(textIndexes[0])};
inline constexpr const char* trigger = ${literal(history.createTriggerStatement)};
inline constexpr const char* after_rows[] = {
${afterRows.map((s) => `    ${literal(s)},`).join('\n')}
};
inline constexpr const char* application_names = ${literal(history.applicationNamesStatement)};
// One step of filling the search index in, and the query whether one is due
// (empty when the page has no such index).
inline constexpr const char* search_fill = ${literal(history.searchFillStatement ?? '')};
inline constexpr const char* search_unfilled = ${literal(history.searchUnfilledStatement ?? '')};
// What erasing the history sends, in order.
inline constexpr const char* erase[] = {
${(history.eraseStatements ?? [history.eraseStatement]).map((s) => `    ${literal(s)},`).join('\n')}
};
// Bound: type, text, addition, application, device.
inline constexpr const char* insert = ${literal(history.insertStatement)};

struct QueryCase {
    const char* name;
    const char* page;
    const char* count;
    std::vector<std::string> params;
    std::vector<std::string> count_params;
};
inline const QueryCase query_cases[] = {
${queryCases.join('\n')}
};

}  // namespace olix::bench::page
`;
mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, header);
