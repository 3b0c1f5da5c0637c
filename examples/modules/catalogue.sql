-- The catalogue of the sample modules, for the demo and the tests: the
-- approval window on kwsample.dll, the four spellings of one library name
-- that all mean plan.dll, a library without the entry, one with a companion,
-- and one whose file is missing. Every user gets a right on each module but
-- 1003, so the rights check shows too.
insert or replace into catalogue(moduleCode, windowCode, bsModule, moduleCaption, libName, classCode, defFunc, defRight)
values (1240302, 1240302, 1, '审批', 'kwsample', '12', 'f', 'r'),
       (1200, 1200, 1, '示例模块', 'kwsample', '1', '', ''),
       (1001, 2001, 0, '计划', 'Plan', '', '', ''),
       (1002, 2002, 0, '计划(bpl)', 'Plan.bpl', '', '', ''),
       (1003, 2003, 0, '计划(x.y)', 'Plan.x.y', '', '', ''),
       (1004, 2004, 0, '计划(点)', 'Plan.', '', '', ''),
       (1101, 3101, 0, '无入口', 'kwnoexport', '', '', ''),
       (1102, 3102, 0, '伴随库', 'kwcompanion', '', '', ''),
       (1103, 3103, 0, '缺少的库', 'kwmissing', '', '', '');
insert or replace into rights(user_id, moduleCode, moduleRight)
  select user_id, moduleCode, '1111' from users, catalogue where moduleCode <> 1003;
