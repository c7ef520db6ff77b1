-- Reports, for the job's cases (KQS_NVIM_JOB), the syntax groups that
-- Neovim gives each character of a piece of a line, and the file type it
-- detects for the job's files; then quits.
local job = vim.fn.json_decode(table.concat(vim.fn.readfile(os.getenv('KQS_NVIM_JOB')), '\n'))
local report = { stacks = {}, filetypes = {} }

local function run()
  for i, case in ipairs(job.cases) do
    vim.cmd('edit ' .. vim.fn.fnameescape(case.file))
    local text = vim.fn.getline(case.line)
    local stacks = {}
    for column = case.first, case.last do
      local names = {}
      for _, id in ipairs(vim.fn.synstack(case.line, vim.fn.byteidx(text, column - 1) + 1)) do
        table.insert(names, vim.fn.synIDattr(id, 'name'))
      end
      table.insert(stacks, names)
    end
    report.stacks[i] = stacks
  end
  for i, file in ipairs(job.filetypes) do
    vim.cmd('edit ' .. vim.fn.fnameescape(file))
    report.filetypes[i] = vim.bo.filetype
  end
end

local ok, err = pcall(run)
if not ok then
  report.error = tostring(err)
end
vim.fn.writefile({ vim.fn.json_encode(report) }, job.output)
vim.cmd('qall!')
