// The page of entries under the search text and filter, and how many
// entries match them.

// The fewest entries a page holds; a wide strip's page holds more (strip.js).
export const PAGE_SIZE = 10;
export const QUERY_WAIT_MS = 100;

// An image's addition is not read with the page: the page asks for each one
// once (imageStore.js), so that a page of large images is as quick to read
// as any other.
const columns =
  "id, type, text, CASE WHEN type = 'I' THEN '' ELSE addition END AS addition, application, device, tag, updates, updated_at";
// The index that holds what a card shows besides its text: the page newest
// first reads no row of an image beyond its text.
const shownIndex = ' INDEXED BY index_shown';
// Equal times come from files written before times had milliseconds: the
// later row was captured later.
const newestFirst = ' ORDER BY updated_at DESC, id DESC';

// Filter number → its condition, a parameter when it has one, its order, and
// its condition on the kept counts when that differs.
const filters = {
  1: { condition: 'tag = ?', param: '1' },
  2: { condition: 'tag = ?', param: '2' },
  3: { condition: 'tag = ?', param: '3' },
  4: { condition: 'updates > 0', order: ' ORDER BY updates DESC, updated_at DESC, id DESC', counted: 'repeated = 1' },
  5: { condition: "type == 'I'" },
  6: { condition: "type == 'F'" },
  7: { condition: "type == 'L'" },
  8: { condition: "type == 'C'" },
};

// What the user typed matches itself: "%" and "_" are not wildcards.
export function likePattern(search) {
  return `%${search.replace(/[\\%_]/g, '\\$&')}%`;
}

const likeCondition = "text LIKE ? ESCAPE '\\'";
const indexedCondition = 'id IN (SELECT rowid FROM olix_search WHERE olix_search MATCH ?)';
const unindexedCondition = 'id < (SELECT id FROM olix_search_from)';

// Three characters in every form LIKE takes for them: ASCII letters in
// either case, every other character only as it is.
function trigramForms(trigram) {
  let forms = [''];
  for (const character of trigram) {
    const cases = /^[A-Za-z]$/.test(character) ? [character.toLowerCase(), character.toUpperCase()] : [character];
    forms = forms.flatMap((form) => cases.map((c) => form + c));
  }
  return `(${forms.map((form) => `"${form.replaceAll('"', '""')}"`).join(' OR ')})`;
}

// The search index's query for a search of three characters or more, null
// for a shorter one: every entry whose text holds the search as LIKE reads
// it also holds each three characters of it in one of their forms. For
// exactly three characters the index finds exactly what LIKE does.
export function searchMatch(search) {
  const characters = [...search];
  if (characters.length < 3 || search.includes('\0')) {
    return null;
  }
  const starts = [];
  for (let start = 0; start + 3 <= characters.length; start += 3) {
    starts.push(start);
  }
  if (starts.at(-1) !== characters.length - 3) {
    starts.push(characters.length - 3);
  }
  return starts.map((start) => trigramForms(characters.slice(start, start + 3).join(''))).join(' AND ');
}

// The text test of a search and its parameters: LIKE over every entry, or
// the index's candidates (entries not yet in the index by LIKE alone), with
// LIKE deciding where the index can only narrow.
function textTest(search, indexed) {
  const like = likePattern(search);
  const match = indexed ? searchMatch(search) : null;
  if (match === null) {
    return { test: likeCondition, params: [like] };
  }
  if ([...search].length === 3) {
    return { test: `(${indexedCondition} OR ${unindexedCondition} AND ${likeCondition})`, params: [match, like] };
  }
  return { test: `(${indexedCondition} OR ${unindexedCondition}) AND ${likeCondition}`, params: [match, like] };
}

// The condition and its parameters for a search, a filter and the matching
// names; the filter narrows what the application branch finds as much as the
// text test.
function condition({ search, filter, names, indexed }) {
  let text = '';
  const params = [];
  let grouped = false;
  if (search !== '') {
    const { test, params: testParams } = textTest(search, indexed);
    text = test;
    params.push(...testParams);
    if (names.length > 0) {
      text += ` OR application IN (${names.map(() => '?').join(', ')})`;
      params.push(...names);
      grouped = true;
    }
  }
  if (filter) {
    if (text === '') {
      text = filter.condition;
    } else if (grouped) {
      text = `(${text}) AND ${filter.condition}`;
    } else {
      text += ` AND ${filter.condition}`;
    }
    if (filter.param !== undefined) {
      params.push(filter.param);
    }
  }
  // `whole` holds the condition as one term, so that a range of ids joined to
  // it narrows every branch; `term` is that term.
  const term = `(${text})`;
  return { where: text === '' ? '' : `WHERE ${text}`, whole: text === '' ? '' : `WHERE ${term}`, term, params };
}

// How many of the newest entries a search of one or two letters reads for its
// page before it reads the whole history in parts: past the page's own
// entries, a few thousand, a few milliseconds of reading.
const recentReach = (start, page) => 2000 + 20 * (start + page);
const deepestInParts = 2000;

// The page of a search the index cannot serve (one or two letters) without a
// filter. Read newest first, it reads every entry when the search is rare: so
// it reads only the `reach` newest, a beginning of the order, and when they
// fill the page, that page is the one the whole history gives. Otherwise
// `pageParts` reads the whole history in parts at once over ranges of ids:
// each part answers the ids of its first entries in the page's order up to
// the page's end, and how many it holds; the page is then read from those
// ids in that order, which gives the same entries as one read of every entry.
function recentOrInParts({ plain, start, page, limit, reach }) {
  // Far into the results the parts' ids would make a long statement: such a
  // page is read newest first, as far as it takes.
  if (start + page > deepestInParts) {
    return { query: `SELECT ${columns} FROM olix ${plain.where}${newestFirst}${limit}`, params: plain.params };
  }
  const newest = Number.isSafeInteger(reach) && reach > 0 ? reach : recentReach(start, page);
  // In a shorter history every entry is read (-9e999 is below every time).
  const edge = `coalesce((SELECT updated_at FROM olix${shownIndex}${newestFirst} LIMIT 1 OFFSET ${newest - 1}), -9e999)`;
  return {
    query: `SELECT ${columns} FROM olix${shownIndex} WHERE updated_at >= ${edge} AND ${plain.term}${newestFirst}${limit}`,
    params: plain.params,
    pageParts: {
      size: page,
      // "+": sorted after reading the range, not read in the time index's order.
      query: (_, ids) =>
        `SELECT id, count(*) OVER () FROM olix ${plain.whole}${ids} ORDER BY +updated_at DESC, +id DESC LIMIT ${start + page}`,
      params: plain.params,
      rows: (ids) =>
        `SELECT ${columns} FROM olix WHERE id IN (${ids.join(', ')}) ORDER BY +updated_at DESC, +id DESC${limit}`,
    },
  };
}

// {query, countQuery, params, countParams (when they differ), offset} for a
// search text, a filter number, an offset, the page's size and the known
// application names; a search that occurs in a name (in any case)
// also finds that application's entries. Without a search the count comes
// from the kept counts. A search the index can serve reads either the
// entries newest first until the page is full (when they match often) or the
// index's candidates (when they are few); the query itself weighs them, by
// how many entries the index and the names find against the history's size.
// A search of one or two letters without a filter reads the newest `reach`
// entries first, and gives `pageParts` for when they do not fill the page.
export function buildHistoryQuery({
  search = '',
  tag = 0,
  offset = 0,
  size = PAGE_SIZE,
  applications = [],
  reach = undefined,
}) {
  const wanted = search.toLowerCase();
  const names =
    search === '' ? [] : applications.filter((name) => typeof name === 'string' && name.toLowerCase().includes(wanted));
  const filter = Object.hasOwn(filters, tag) ? filters[tag] : undefined;
  const start = Number.isSafeInteger(Number(offset)) && Number(offset) > 0 ? Number(offset) : 0;
  const order = filter?.order ?? newestFirst;
  const page = Number.isSafeInteger(Number(size)) && Number(size) > 0 ? Number(size) : PAGE_SIZE;
  const limit = ` LIMIT ${page} OFFSET ${start}`;
  const plain = condition({ search, filter, names, indexed: false });

  if (search === '') {
    const counted = filter ? `WHERE ${filter.counted ?? filter.condition}` : '';
    const index = filter ? '' : shownIndex;
    return {
      query: `SELECT ${columns} FROM olix${index} ${plain.where}${order}${limit}`,
      countQuery: `SELECT coalesce(sum(entries), 0) FROM olix_count ${counted}`,
      params: plain.params,
      offset: start,
    };
  }
  const match = searchMatch(search);
  if (match === null) {
    const countParts = {
      query: (_, ids) => `SELECT count(*) FROM olix ${plain.whole}${ids}`,
      params: plain.params,
    };
    if (filter) {
      return {
        query: `SELECT ${columns} FROM olix ${plain.where}${order}${limit}`,
        countQuery: `SELECT count(*) FROM olix ${plain.where}`,
        params: plain.params,
        countParts,
        offset: start,
      };
    }
    return {
      ...recentOrInParts({ plain, start, page, limit, reach }),
      countQuery: `SELECT count(*) FROM olix ${plain.where}`,
      countParts,
      offset: start,
    };
  }
  const served = condition({ search, filter, names, indexed: true });
  // Reading newest first costs about (offset + a page) × size / found entries
  // read, the candidates about found; counting stops where the answer is
  // plain (at any history under a few million entries).
  const enough = (start + page) * 2000;
  const nameList = names.map(() => '?').join(', ');
  const named =
    names.length > 0 ? ` + (SELECT count(*) FROM (SELECT 1 FROM olix WHERE application IN (${nameList}) LIMIT ${enough}))` : '';
  // The way not taken has a limit of 0, which SQLite checks before it even
  // looks up the candidates.
  const often = `found * found > (${start} + ${page}) * size`;
  const limitWhen = (when) =>
    ` LIMIT (SELECT CASE WHEN ${when} THEN ${page} ELSE 0 END FROM estimate) OFFSET ${start}`;
  const query = [
    'WITH estimate(found, size) AS MATERIALIZED (SELECT',
    ` (SELECT count(*) FROM (SELECT rowid FROM olix_search WHERE olix_search MATCH ? LIMIT ${enough}))${named},`,
    ' (SELECT coalesce(sum(entries), 0) FROM olix_count))',
    `SELECT ${columns} FROM (SELECT * FROM (SELECT ${columns} FROM olix ${plain.where}${order}${limitWhen(often)})`,
    // "+" keeps SQLite from reading the candidates in the order's index, which
    // would read every entry when they are few.
    ` UNION ALL SELECT * FROM (SELECT ${columns} FROM olix ${served.where}${order.replace('BY ', 'BY +')}${limitWhen(`NOT ${often}`)}))`,
    order.trimStart(),
  ].join('\n');
  // For three characters the index finds exactly the entries in it that
  // match; those before it are read.
  const exact = [...search].length === 3 && !filter && names.length === 0;
  const countQuery = exact
    ? 'SELECT (SELECT count(*) FROM olix_search WHERE olix_search MATCH ?) + ' +
      `(SELECT count(*) FROM olix WHERE ${unindexedCondition} AND ${likeCondition})`
    : `SELECT count(*) FROM olix ${served.where}`;
  // Longer searches without a filter or names count the index's candidates
  // that hold the search, looked up one by one, and the entries before the
  // index, in parts.
  const longer = [...search].length > 3 && !filter && names.length === 0;
  const like = likePattern(search);
  const countParts = longer && {
    query: (rowids, ids) =>
      `SELECT (SELECT count(*) FROM olix WHERE id IN (SELECT rowid FROM olix_search WHERE olix_search MATCH ?${rowids}) AND ${likeCondition}) + ` +
      `(SELECT count(*) FROM olix WHERE ${unindexedCondition}${ids} AND ${likeCondition})`,
    params: [match, like, like],
  };
  return {
    query,
    countQuery,
    params: [match, ...names, ...plain.params, ...served.params],
    countParams: served.params,
    ...(countParts && { countParts }),
    offset: start,
  };
}

// A count that reads texts entry by entry is read in as many parts at once,
// each over a range of ids, which together hold every entry. Three leave the
// statement threads one for the rest.
export const COUNT_PARTS = 3;
export const idBoundsQuery = 'SELECT (SELECT min(id) FROM olix), (SELECT max(id) FROM olix)';

// The parts' statements [{query, params}] of a count's parts ({query(rowids,
// ids), params}: its text with a range of the search index's rowids and of
// the entries' ids) over the ids from `low` to `high` as idBoundsQuery found
// them. The first part takes every id below the second's range and the last
// every id from its start on, entries stored since too.
export function countPartQueries({ query, params }, low, high, parts = COUNT_PARTS) {
  const first = Number(low);
  const span = Number(high) - first + 1;
  if (low === '' || !Number.isSafeInteger(first) || !Number.isSafeInteger(span) || span < parts || parts < 2) {
    return [{ query: query('', ''), params }];
  }
  const bounds = Array.from({ length: parts - 1 }, (_, i) => first + Math.floor((span * (i + 1)) / parts));
  return bounds.concat([undefined]).map((upper, i) => {
    const range = (column) =>
      (i > 0 ? ` AND ${column} >= ${bounds[i - 1]}` : '') + (upper !== undefined ? ` AND ${column} < ${upper}` : '');
    return { query: query(range('rowid'), range('id')), params };
  });
}

// The stored time, "YYYY-MM-DD HH:MM:SS" in UTC with or without ".SSS", in
// the one form every engine reads the same.
export function parseStoredTime(text) {
  return new Date(`${String(text).replace(' ', 'T')}Z`);
}

const number = (cell) => (cell === '' || cell === undefined ? 0 : Number(cell));

// A row of the page query as the strip and the entry actions use it.
export function toPageEntry(row) {
  return {
    id: number(row[0]),
    type: row[1],
    text: row[2],
    addition: row[3],
    application: row[4],
    device: row[5],
    tag: number(row[6]),
    updates: number(row[7]),
    updated_at: parseStoredTime(row[8]),
  };
}

function scrollHome(element) {
  if (typeof element?.scrollTo === 'function') {
    element.scrollTo({ left: 0, behavior: 'instant' });
  } else if (element) {
    element.scrollLeft = 0;
  }
}

// The runner of the page query over `state` ({search, tag, offset, pageSize,
// h, ref, applications, list, count}). It waits for `ready` (the schema) first. Only
// the answers of the newest query are applied, its page and its count alike.
// Each part's rows, the parts read at once over the ranges of ids that
// `bounds` (a promise of idBoundsQuery's rows) gives; execute(query, params,
// turn) as the runner's.
async function readInParts(execute, parts, turn, bounds) {
  const [[low, high] = []] = await bounds;
  return Promise.all(countPartQueries(parts, low, high).map(({ query, params }) => execute(query, params, turn)));
}

// {rows, counted}: the page of a build's `pageParts` and its count, from the
// parts' ids and counts.
export async function pageInParts(execute, parts, turn, bounds) {
  const found = await readInParts(execute, parts, turn, bounds);
  const ids = found.flatMap((rows) => rows.map((row) => Number(row[0]))).filter(Number.isSafeInteger);
  const counted = found.reduce((sum, rows) => sum + number(rows?.[0]?.[1]), 0);
  return { rows: ids.length > 0 ? await execute(parts.rows(ids), [], turn) : [], counted };
}

export function createHistoryQuery({
  state,
  execute,
  ready = Promise.resolve(),
  log = console.log,
  warn = console.warn,
  // What the page adds to its entries (the images it already has).
  decorate = (entries) => entries,
}) {
  let sequence = 0;
  // Each page query and count stops those of the query before it, in a turn
  // of their own: only the newest is applied, and a count over a large
  // history holds cores.
  const turnOf = (mine) => ({ group: 'history', turn: mine });
  const countInParts = async (parts, turn, bounds) =>
    (await readInParts(execute, parts, turn, bounds)).reduce((sum, rows) => sum + number(rows?.[0]?.[0]), 0);
  const runner = {
    // search, offset, tag, refresh, query and sequence of the last page query sent.
    lastQuery: undefined,

    // Builds and sends the page query, applies its rows, then counts.
    async historyQuery() {
      await ready;
      const last = runner.lastQuery;
      if (!last || state.search !== last.search || state.tag !== last.tag) {
        state.offset = 0;
        state.h = 0;
        scrollHome(state.ref);
      }
      const { query, countQuery, params, countParams, countParts, pageParts, offset } = buildHistoryQuery({
        search: state.search,
        tag: state.tag,
        offset: state.offset,
        size: state.pageSize,
        applications: state.applications ?? [],
      });
      const mine = ++sequence;
      const turn = turnOf(mine);
      runner.lastQuery = { search: state.search, offset, tag: state.tag, refresh: state.refresh, query, sequence: mine };
      // Only placeholders: neither the search text nor any name is in the text.
      log(Date.now(), query);

      // The parts' ranges are read beside the page, one answer less to wait for.
      const bounds = countParts || pageParts ? execute(idBoundsQuery, [], turn) : undefined;
      bounds?.catch(() => {});
      let rows;
      let counted;
      try {
        rows = await execute(query, params, turn);
        if (pageParts && rows.length < pageParts.size && mine === sequence) {
          ({ rows, counted } = await pageInParts(execute, pageParts, turn, bounds));
        }
      } catch (error) {
        // A newer query stopped it.
        if (mine === sequence) {
          warn(`olix: the history page could not be read: ${error}`);
        }
        return;
      }
      if (mine !== sequence) {
        return;
      }
      state.list = Object.assign(decorate(rows.map(toPageEntry)), { offset });
      if (counted !== undefined) {
        state.count = counted;
        return;
      }

      try {
        counted = countParts
          ? await countInParts(countParts, turn, bounds)
          : number((await execute(countQuery, countParams ?? params, turn))?.[0]?.[0]);
      } catch (error) {
        if (mine === sequence) {
          warn(`olix: the history could not be counted: ${error}`);
        }
        return;
      }
      if (mine === sequence) {
        state.count = counted;
      }
    },
  };
  return runner;
}
