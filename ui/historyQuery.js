// The page of ten entries under the search text and filter, and how many
// entries match them.

export const PAGE_SIZE = 10;
export const QUERY_WAIT_MS = 100;

const columns = 'id, type, text, addition, application, device, tag, updates, updated_at';
// Equal times come from files written before times had milliseconds: the
// later row was captured later.
const newestFirst = ' ORDER BY updated_at DESC, id DESC';

// Filter number → its condition, a parameter when it has one, and its order.
const filters = {
  1: { condition: 'tag = ?', param: '1' },
  2: { condition: 'tag = ?', param: '2' },
  3: { condition: 'tag = ?', param: '3' },
  4: { condition: 'updates > 0', order: ' ORDER BY updates DESC, updated_at DESC, id DESC' },
  5: { condition: "type == 'I'" },
  6: { condition: "type == 'F'" },
  7: { condition: "type == 'L'" },
  8: { condition: "type == 'C'" },
};

// What the user typed matches itself: "%" and "_" are not wildcards.
export function likePattern(search) {
  return `%${search.replace(/[\\%_]/g, '\\$&')}%`;
}

// {query, countQuery, params} for a search text, a filter number, an offset and
// the known application names; a search that occurs in a name (in any case)
// also finds that application's entries.
export function buildHistoryQuery({ search = '', tag = 0, offset = 0, applications = [] }) {
  let condition = '';
  const params = [];
  let grouped = false;
  if (search !== '') {
    condition = "WHERE text LIKE ? ESCAPE '\\'";
    params.push(likePattern(search));
    const wanted = search.toLowerCase();
    const names = applications.filter((name) => typeof name === 'string' && name.toLowerCase().includes(wanted));
    if (names.length > 0) {
      condition += ` OR application IN (${names.map(() => '?').join(', ')})`;
      params.push(...names);
      grouped = true;
    }
  }
  const filter = Object.hasOwn(filters, tag) ? filters[tag] : undefined;
  if (filter) {
    if (condition === '') {
      condition = `WHERE ${filter.condition}`;
    } else if (grouped) {
      // The filter narrows what the application branch finds as much as the text test.
      condition = `WHERE (${condition.slice('WHERE '.length)}) AND ${filter.condition}`;
    } else {
      condition += ` AND ${filter.condition}`;
    }
    if (filter.param !== undefined) {
      params.push(filter.param);
    }
  }
  const start = Number.isSafeInteger(Number(offset)) && Number(offset) > 0 ? Number(offset) : 0;
  const order = filter?.order ?? newestFirst;
  return {
    query: `SELECT ${columns} FROM olix ${condition}${order} LIMIT ${PAGE_SIZE} OFFSET ${start}`,
    countQuery: `SELECT count(*) FROM olix ${condition}`,
    params,
    offset: start,
  };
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

// The runner of the page query over `state` ({search, tag, offset, h, ref,
// applications, list, count}). It waits for `ready` (the schema) first. Only
// the answers of the newest query are applied, its page and its count alike.
export function createHistoryQuery({ state, execute, ready = Promise.resolve(), log = console.log, warn = console.warn }) {
  let sequence = 0;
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
      const { query, countQuery, params, offset } = buildHistoryQuery({
        search: state.search,
        tag: state.tag,
        offset: state.offset,
        applications: state.applications ?? [],
      });
      const mine = ++sequence;
      runner.lastQuery = { search: state.search, offset, tag: state.tag, refresh: state.refresh, query, sequence: mine };
      // Only placeholders: neither the search text nor any name is in the text.
      log(Date.now(), query);

      let rows;
      try {
        rows = await execute(query, params);
      } catch (error) {
        warn(`olix: the history page could not be read: ${error}`);
        return;
      }
      if (mine !== sequence) {
        return;
      }
      state.list = Object.assign(rows.map(toPageEntry), { offset });

      let counted;
      try {
        counted = await execute(countQuery, params);
      } catch (error) {
        warn(`olix: the history could not be counted: ${error}`);
        return;
      }
      if (mine === sequence) {
        state.count = number(counted?.[0]?.[0]);
      }
    },
  };
  return runner;
}
