-- Drives Neovim through one end-to-end session with kqscheck's server. The
-- job file (KQS_NVIM_JOB, JSON) names the scripts to open, the edits to make
-- and, for each phase, the diagnostics kqscheck itself gives for the buffers'
-- text; the driver waits until Neovim shows exactly those (or the time is up),
-- writes what it saw to the job's output file and quits. A job may also ask
-- for a rename, for the semantic tokens of a file before and after an edit,
-- or for the diagnostics of files it did not open.
local job = vim.fn.json_decode(table.concat(vim.fn.readfile(os.getenv('KQS_NVIM_JOB')), '\n'))
local report = { phases = {}, clients = {} }

local function finish()
  vim.fn.writefile({ vim.fn.json_encode(report) }, job.output)
  vim.cmd('qall!')
end

-- The diagnostics of one buffer as kqscheck prints them: line and column
-- from 1, the column in characters (Neovim holds it in bytes).
local function shown(buf)
  local out = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    local text = vim.api.nvim_buf_get_lines(buf, d.lnum, d.lnum + 1, false)[1] or ''
    table.insert(out, {
      line = d.lnum + 1,
      column = vim.fn.strchars(text:sub(1, d.col)) + 1,
      message = d.message,
      source = d.source or vim.NIL,
      code = d.code or vim.NIL,
    })
  end
  table.sort(out, function(a, b)
    if a.line ~= b.line then return a.line < b.line end
    if a.column ~= b.column then return a.column < b.column end
    return a.message < b.message
  end)
  return out
end

local function run()
  local buffers = {}
  for i, file in ipairs(job.files) do
    vim.cmd('edit ' .. vim.fn.fnameescape(file))
    buffers[i] = vim.api.nvim_get_current_buf()
  end
  for p, phase in ipairs(job.phases) do
    for _, edit in ipairs(phase.edits or {}) do
      local buf = buffers[edit.buffer]
      if edit.lines then
        vim.api.nvim_buf_set_lines(buf, edit.first, edit.last, true, edit.lines)
      else
        vim.api.nvim_buf_set_text(buf, edit.row, edit.first, edit.row, edit.last, { edit.text })
      end
    end
    local seen
    local ok = vim.wait(job.timeout_ms, function()
      seen = {}
      for i, buf in ipairs(buffers) do
        seen[i] = shown(buf)
      end
      return vim.deep_equal(seen, phase.expected)
    end, 50)
    report.phases[p] = { matched = ok, seen = seen }
    if p == 1 then
      -- The clients that serve each buffer, once they have answered.
      for i, buf in ipairs(buffers) do
        local names = {}
        for _, client in pairs(vim.lsp.buf_get_clients(buf)) do
          table.insert(names, client.name)
        end
        report.clients[i] = { filetype = vim.api.nvim_buf_get_option(buf, 'filetype'), names = names }
      end
    end
    if not ok then
      return
    end
  end
end

-- The job's rename (buffer, row and byte column from 0, new name), once the
-- server has told it can rename: the text of every loaded buffer after it,
-- by file name, the files the rename opened included.
-- The buffer of file, loaded and current, and the capability named of a
-- server attached to it once one tells it (nil when none does in time).
local function with_capability(file, name)
  local buf = vim.fn.bufnr(file, true)
  vim.fn.bufload(buf)
  vim.api.nvim_set_current_buf(buf)
  local capability
  vim.wait(job.timeout_ms, function()
    for _, client in pairs(vim.lsp.buf_get_clients(buf)) do
      capability = client.server_capabilities and client.server_capabilities[name]
      if capability then
        return true
      end
    end
    return false
  end, 50)
  return buf, capability
end

local function rename()
  local r = job.rename
  local buf, provider = with_capability(r.file, 'renameProvider')
  vim.api.nvim_win_set_cursor(0, { r.row + 1, r.col })
  report.rename_offered = provider ~= nil
  vim.lsp.buf.rename(r.new_name)
  vim.wait(job.timeout_ms, function()
    return table.concat(vim.api.nvim_buf_get_lines(buf, 0, -1, false), '\n'):find(r.new_name, 1, true) ~= nil
  end, 50)
  report.renamed = {}
  for _, b in ipairs(vim.api.nvim_list_bufs()) do
    local name = vim.api.nvim_buf_get_name(b)
    if name ~= '' and vim.api.nvim_buf_is_loaded(b) then
      report.renamed[vim.fn.fnamemodify(name, ':t')] = table.concat(vim.api.nvim_buf_get_lines(b, 0, -1, false), '\n')
    end
  end
end

-- The job's semantic tokens (file; an edit of a row from byte first to
-- last, by text): Neovim's own request of the full tokens once the server
-- has told it gives them, before and after the edit, each token decoded by
-- the legend the server announced: line and start (from 0) and length in
-- the client's units, type and modifiers by name.
local function tokens()
  local t = job.tokens
  local buf, provider = with_capability(t.file, 'semanticTokensProvider')
  report.tokens_offered = provider ~= nil
  local legend = provider and provider.legend
  if not legend then
    return
  end
  local function decoded()
    local params = { textDocument = vim.lsp.util.make_text_document_params(buf) }
    local answers = vim.lsp.buf_request_sync(buf, 'textDocument/semanticTokens/full', params, job.timeout_ms) or {}
    for _, answer in pairs(answers) do
      if answer.result then
        local out, line, start = {}, 0, 0
        local data = answer.result.data
        for k = 1, #data, 5 do
          start = data[k] > 0 and data[k + 1] or start + data[k + 1]
          line = line + data[k]
          local modifiers = {}
          for b, name in ipairs(legend.tokenModifiers) do
            if math.floor(data[k + 4] / 2 ^ (b - 1)) % 2 == 1 then
              table.insert(modifiers, name)
            end
          end
          table.insert(out, { line, start, data[k + 2], legend.tokenTypes[data[k + 3] + 1], modifiers })
        end
        return out
      end
    end
    return vim.NIL
  end
  report.tokens = { decoded() }
  vim.api.nvim_buf_set_text(buf, t.edit.row, t.edit.first, t.edit.row, t.edit.last, { t.edit.text })
  table.insert(report.tokens, decoded())
end

-- The job's files that are not open (paths, with what kqscheck gives for
-- each, ASCII text, so that a byte column is a character's): once all that
-- Neovim holds (vim.diagnostic.get() of every buffer) is exactly that, in
-- the buffer Neovim made for each file's URI.
local function unopened()
  local u = job.unopened
  local seen
  report.unopened_matched = vim.wait(job.timeout_ms, function()
    seen = {}
    for i = 1, #u.files do
      seen[i] = {}
    end
    for _, d in ipairs(vim.diagnostic.get()) do
      local name = vim.api.nvim_buf_get_name(d.bufnr)
      for i, file in ipairs(u.files) do
        if name == file then
          table.insert(seen[i], { line = d.lnum + 1, column = d.col + 1, message = d.message, code = d.code or vim.NIL })
        end
      end
    end
    for i = 1, #u.files do
      table.sort(seen[i], function(a, b)
        if a.line ~= b.line then return a.line < b.line end
        return a.column < b.column
      end)
    end
    return vim.deep_equal(seen, u.expected)
  end, 50)
  report.unopened = seen
end

-- Whatever goes wrong, the report is written and Neovim quits.
local ok, err = pcall(function()
  run()
  if job.rename then
    rename()
  end
  if job.tokens then
    tokens()
  end
  if job.unopened then
    unopened()
  end
end)
if not ok then
  report.error = tostring(err)
end
finish()
