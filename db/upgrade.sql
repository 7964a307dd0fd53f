-- Brings an older Galvora database to the current version of its tables (8) without losing a
-- row, and only then records that version. Run it inside the database as an account that may
-- ALTER, CREATE and create triggers and routines, after db/schema.sql (which only adds what is
-- missing and records no version), for example:
--
--   mariadb --host=db.example.com --user=admin -p vistakodata < db/schema.sql
--   mariadb --host=db.example.com --user=admin -p vistakodata < db/upgrade.sql
--
-- Server: MariaDB 10.11 (it uses EXECUTE IMMEDIATE, invisible columns, CREATE OR REPLACE
-- TRIGGER and ADD COLUMN IF NOT EXISTS). Every step is idempotent: running the script again
-- changes nothing. The program's own local database runs it at every start. From version 4 on
-- the program's account needs EXECUTE on the database's routines besides its table rights:
--
--   GRANT EXECUTE ON vistakodata.* TO 'wmyeogn5'@'203.0.113.%';

-- The same strict mode as the program's own sessions, whatever the server's default is.
SET SESSION sql_mode = 'STRICT_TRANS_TABLES,STRICT_ALL_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';

-- The columns every save sets itself (the key, the company, the version, the save's user and
-- dates: the history row's own user and time), which the history leaves out. The build writes
-- this list from the program's field table: run the script the build wrote.
SET @galvora_gecmis_disi = NULL;
EXECUTE IMMEDIATE IF(@galvora_gecmis_disi IS NULL,
  "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'upgrade.sql: run the script the build wrote (db/upgrade.sql of the build folder), which lists the columns every save sets'",
  'DO 0');

CREATE TABLE IF NOT EXISTS `SEMASURUMU` (
  `SURUM` INT NOT NULL,
  `TARIH` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (`SURUM`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Makes sure table ? has an index named ? that starts with the columns ? (comma-separated),
-- UNIQUE on exactly those columns when ? is 1. An index is judged by its columns, not its
-- name: none is added when another index already starts with those columns, and an index of
-- that name whose columns differ is replaced. Leaves the statement to run in @galvora_sql.
PREPARE galvora_index_step FROM
"SELECT CASE
   WHEN named AND NOT namedServes AND NOT served
     THEN CONCAT('ALTER TABLE `', t, '` DROP INDEX `', n, '`, ADD ', IF(u, 'UNIQUE ', ''),
                 'INDEX `', n, '` (`', REPLACE(c, ',', '`, `'), '`)')
   WHEN named AND NOT namedServes THEN CONCAT('ALTER TABLE `', t, '` DROP INDEX `', n, '`')
   WHEN NOT served
     THEN CONCAT('ALTER TABLE `', t, '` ADD ', IF(u, 'UNIQUE ', ''), 'INDEX `', n, '` (`',
                 REPLACE(c, ',', '`, `'), '`)')
   ELSE 'DO 0' END
 INTO @galvora_sql
 FROM (SELECT w.t, w.n, w.c, w.u,
              COALESCE(MAX(ix.INDEX_NAME = w.n), 0) AS named,
              COALESCE(MAX(ix.INDEX_NAME = w.n AND IF(w.u, ix.nu = 0 AND ix.cols = w.c,
                  LEFT(CONCAT(ix.cols, ','), CHAR_LENGTH(w.c) + 1) = CONCAT(w.c, ','))), 0)
                AS namedServes,
              COALESCE(MAX(IF(w.u, ix.nu = 0 AND ix.cols = w.c,
                  LEFT(CONCAT(ix.cols, ','), CHAR_LENGTH(w.c) + 1) = CONCAT(w.c, ','))), 0)
                AS served
         FROM (SELECT ? AS t, ? AS n, ? AS c, ? AS u) w
         LEFT JOIN (SELECT TABLE_NAME, INDEX_NAME, MIN(NON_UNIQUE) AS nu,
                           GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) AS cols
                      FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE()
                     GROUP BY TABLE_NAME, INDEX_NAME) ix ON ix.TABLE_NAME = w.t
        GROUP BY w.t, w.n, w.c, w.u) plan";

-- Version 2: columns widened for what they must hold (see db/schema.sql), and the indexes the
-- program's statements rely on.
ALTER TABLE `KULLANICILAR` MODIFY `SIFRE` VARCHAR(255) NULL;
ALTER TABLE `ARACLAR` MODIFY `KULLANICI` VARCHAR(100) NULL;
ALTER TABLE `ARACLAR` MODIFY `SUNROOF` VARCHAR(4) NULL;
EXECUTE galvora_index_step USING 'KULLANICILAR', 'IX_KULLANICILAR_EMAIL', 'EMAIL,SIRKETKODU', 0;
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_index_step USING 'ARACLAR', 'IX_ARACLAR_SIRKET_KAYITNO', 'SIRKETKODU,KAYITNO', 0;
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_index_step USING 'ARACLAR', 'IX_ARACLAR_SIRKET_PLAKASI', 'SIRKETKODU,PLAKASI', 0;
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_index_step USING 'ARACLAR', 'IX_ARACLAR_SIRKET_MARKASI', 'SIRKETKODU,MARKASI', 0;
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_index_step
  USING 'RESIMLER', 'IX_RESIMLER_SIRKET_KOD_YER', 'SIRKETKODU,RESIMKODU,RESIMYERI', 0;
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_index_step USING 'RESIMLER', 'IX_RESIMLER_RESIMKAYITNO', 'RESIMKAYITNO', 0;
EXECUTE IMMEDIATE @galvora_sql;

-- Version 3: one e-mail address, one member, enforced by the server (also across the nodes of
-- a cluster). EMAILTEKIL carries a member's address under a unique index; it is invisible, so
-- other programs' SELECT * and INSERT ... VALUES do not see it, and triggers fill it from EMAIL
-- whichever program writes. It has EMAIL's type and collation, so addresses that differ only
-- in case count as one, as they do at sign-in. An older database may hold an address more
-- than once: only the first member of each address (lowest KAYITNO) gets it here; the later
-- twins keep NULL, so they still sign in and save their accounts with that address.
SET @galvora_sql = 'DO 0';
SELECT CONCAT('ALTER TABLE `KULLANICILAR` ',
              IF(EXISTS(SELECT 1 FROM information_schema.COLUMNS
                         WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'KULLANICILAR'
                           AND COLUMN_NAME = 'EMAILTEKIL'), 'MODIFY', 'ADD'),
              ' COLUMN `EMAILTEKIL` ', COLUMN_TYPE, ' CHARACTER SET ', CHARACTER_SET_NAME,
              ' COLLATE ', COLLATION_NAME, ' NULL INVISIBLE')
  INTO @galvora_sql
  FROM information_schema.COLUMNS
 WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'KULLANICILAR' AND COLUMN_NAME = 'EMAIL';
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_index_step USING 'KULLANICILAR', 'UX_KULLANICILAR_EMAILTEKIL', 'EMAILTEKIL', 1;
EXECUTE IMMEDIATE @galvora_sql;
CREATE OR REPLACE TRIGGER `KULLANICILAR_EMAILTEKIL_EKLE` BEFORE INSERT ON `KULLANICILAR`
  FOR EACH ROW SET NEW.`EMAILTEKIL` = NULLIF(NEW.`EMAIL`, '');
-- Only a changed address is checked: a twin that keeps its address keeps saving.
CREATE OR REPLACE TRIGGER `KULLANICILAR_EMAILTEKIL_DEGISTIR` BEFORE UPDATE ON `KULLANICILAR`
  FOR EACH ROW SET NEW.`EMAILTEKIL` =
    IF(NEW.`EMAIL` <=> OLD.`EMAIL`, NEW.`EMAILTEKIL`, NULLIF(NEW.`EMAIL`, ''));
UPDATE `KULLANICILAR` k
  JOIN (SELECT MIN(`KAYITNO`) AS `KAYITNO` FROM `KULLANICILAR`
         WHERE `EMAIL` <> '' GROUP BY `EMAIL` HAVING COUNT(`EMAILTEKIL`) = 0) f
    ON f.`KAYITNO` = k.`KAYITNO`
   SET k.`EMAILTEKIL` = k.`EMAIL`;

-- The coming dates, the stock and the monthly figures: each date of the vehicles in stock
-- (no sale date) by company, purchases by company and date; sales by company and date use the
-- first two columns of the first.
EXECUTE galvora_index_step
  USING 'ARACLAR', 'IX_ARACLAR_SIRKET_ALIS_SIGORTA', 'SIRKETKODU,ALISTARIHI,SIGORTABITTARIHI', 0;
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_index_step
  USING 'ARACLAR', 'IX_ARACLAR_SIRKET_ALIS_MUAYENE', 'SIRKETKODU,ALISTARIHI,SMUAYENEBITTARIHI', 0;
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_index_step
  USING 'ARACLAR', 'IX_ARACLAR_SIRKET_ALIS_VEKALET', 'SIRKETKODU,ALISTARIHI,VEKALETBITTARIHI', 0;
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_index_step
  USING 'ARACLAR', 'IX_ARACLAR_SIRKET_ALIS_KIRA', 'SIRKETKODU,ALISTARIHI,KIRABITTARIHI', 0;
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_index_step
  USING 'ARACLAR', 'IX_ARACLAR_SIRKET_SATISTARIHI', 'SIRKETKODU,SATISTARIHI', 0;
EXECUTE IMMEDIATE @galvora_sql;

-- Version 7: a member's views read only through indexes that start with the company; the
-- pictures a new vehicle's save moves to its number are found by their numbers, and those of
-- a vehicle by its number.
EXECUTE galvora_index_step USING 'RESIMLER', 'IX_RESIMLER_SIRKET_KAYITNO', 'SIRKETKODU,KAYITNO', 0;
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_index_step
  USING 'RESIMLER', 'IX_RESIMLER_SIRKET_RESIMKAYITNO', 'SIRKETKODU,RESIMKAYITNO', 0;
EXECUTE IMMEDIATE @galvora_sql;

DEALLOCATE PREPARE galvora_index_step;

-- Version 4: what the catalogue and the other companies' rows would tell, as routines. The
-- member schema (db/members.sql) has routines of the same names that reach the tables for a
-- member, so the program sends the same statements to either. Here they run with the caller's
-- rights (the account that runs this script is only their definer) and read this schema: a
-- routine runs in its own.
CREATE OR REPLACE FUNCTION `SONRAKI_ARAC_NO`() RETURNS BIGINT
  READS SQL DATA SQL SECURITY INVOKER
  RETURN (SELECT `AUTO_INCREMENT` FROM information_schema.TABLES
           WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'ARACLAR');
CREATE OR REPLACE FUNCTION `SONRAKI_RESIM_NO`() RETURNS BIGINT
  READS SQL DATA SQL SECURITY INVOKER
  RETURN (SELECT `AUTO_INCREMENT` FROM information_schema.TABLES
           WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'RESIMLER');
CREATE OR REPLACE FUNCTION `SONRAKI_UYE_NO`() RETURNS BIGINT
  READS SQL DATA SQL SECURITY INVOKER
  RETURN (SELECT `AUTO_INCREMENT` FROM information_schema.TABLES
           WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'KULLANICILAR');
CREATE OR REPLACE FUNCTION `SEMA_SURUMU`() RETURNS INT
  READS SQL DATA SQL SECURITY INVOKER
  RETURN (SELECT MAX(`SURUM`) FROM `SEMASURUMU`);
-- The brands of every company with their counts (the finder's all-companies list).
CREATE OR REPLACE PROCEDURE `TUM_SIRKETLER_MARKALARI`()
  READS SQL DATA SQL SECURITY INVOKER
  SELECT `MARKASI`, COUNT(*) AS `ADET` FROM `ARACLAR` GROUP BY `MARKASI`;

-- Version 5: the vehicles' change history (its table is in db/schema.sql). Its rows are a
-- record: the server stamps their time, and nobody changes or deletes them, whatever the
-- account's rights on the table.
CREATE OR REPLACE TRIGGER `ARACGECMISI_DEGISTIRME` BEFORE UPDATE ON `ARACGECMISI`
  FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'GECMIS_DEGISTIRILEMEZ';
CREATE OR REPLACE TRIGGER `ARACGECMISI_SILME` BEFORE DELETE ON `ARACGECMISI`
  FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'GECMIS_DEGISTIRILEMEZ';

-- Version 6: a save notices a row changed since it was read, and the history is written by
-- the server, whichever program writes. SURUM counts the changes of a vehicle: invisible, so
-- other programs' SELECT * and INSERT ... VALUES do not see it, and raised by a trigger on every
-- update, so that their writes count too. The history triggers write one row per column an
-- update changed, one for a new vehicle and one for a deletion, in the writing statement itself.
ALTER TABLE `ARACLAR` ADD COLUMN IF NOT EXISTS `SURUM` BIGINT UNSIGNED NOT NULL DEFAULT 0 INVISIBLE;
CREATE OR REPLACE TRIGGER `ARACLAR_SURUM` BEFORE UPDATE ON `ARACLAR`
  FOR EACH ROW SET NEW.`SURUM` = OLD.`SURUM` + 1;
-- Version 7: the tables keep the members apart themselves, whatever a member's statement looks
-- like (a view's check option sees only the row a statement leaves, not the row it finds by its
-- key: ON DUPLICATE KEY UPDATE, REPLACE, chosen numbers). The accounts' table is made here, also
-- where member accounts are not used (it is then empty), so that the functions below always
-- find it; db/members.sql fills it.
CREATE TABLE IF NOT EXISTS `UYEHESAPLARI` (
  `HESAP` VARCHAR(32) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  `KAYITNO` INT NOT NULL,
  `SIRKETKODU` VARCHAR(20) NOT NULL,
  `TAMAM` TINYINT NOT NULL DEFAULT 0,
  `KAYITZAMANI` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (`HESAP`),
  UNIQUE KEY `UX_UYEHESAPLARI_KAYITNO` (`KAYITNO`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
-- TUZ: the salt the account's key is derived with from the password (NULL: an older account,
-- keyed by the password itself); ONCEKITUZ: the salt before the last change, while that change
-- may have been cut short ('' for an older account's key); DENEME: the random token of the
-- registration attempt, by which a lost answer is settled; GECICI: the administrator set a
-- one-time password that the member changes at its next sign-in. The account's key itself is
-- kept by the server's account record only.
ALTER TABLE `UYEHESAPLARI`
  ADD COLUMN IF NOT EXISTS `TUZ` VARCHAR(32) CHARACTER SET ascii COLLATE ascii_bin NULL,
  ADD COLUMN IF NOT EXISTS `ONCEKITUZ` VARCHAR(32) CHARACTER SET ascii COLLATE ascii_bin NULL,
  ADD COLUMN IF NOT EXISTS `DENEME` VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NULL,
  ADD COLUMN IF NOT EXISTS `GECICI` TINYINT NOT NULL DEFAULT 0,
  DROP COLUMN IF EXISTS `ANAHTAR`;

-- The member number of a member account's link, active or not; NULL for every other account.
-- Deterministic within a statement, so that a view's filter on it is worked out once and the
-- server reads only the member's own range of an index.
CREATE OR REPLACE FUNCTION `UYE_HESAP_NO`() RETURNS INT
  DETERMINISTIC READS SQL DATA SQL SECURITY DEFINER
  RETURN (SELECT `KAYITNO` FROM `UYEHESAPLARI` WHERE `HESAP` = SUBSTRING_INDEX(USER(), '@', 1));
-- The company of a member account's link while the member is active; NULL otherwise.
CREATE OR REPLACE FUNCTION `UYE_SIRKETI`() RETURNS VARCHAR(20)
  DETERMINISTIC READS SQL DATA SQL SECURITY DEFINER
  RETURN (SELECT h.`SIRKETKODU` FROM `UYEHESAPLARI` h
            JOIN `KULLANICILAR` k ON k.`KAYITNO` = h.`KAYITNO`
           WHERE h.`HESAP` = SUBSTRING_INDEX(USER(), '@', 1) AND k.`DURUM` = 'A');
-- Who a history row names, from what the server knows: a member's link is its member's e-mail
-- address, whatever the session claims; any other account is its name, with the program's
-- user beside it when the program says it (@galvora_kullanici).
CREATE OR REPLACE FUNCTION `GECMIS_YAZARI`() RETURNS VARCHAR(100)
  NOT DETERMINISTIC READS SQL DATA SQL SECURITY DEFINER
  RETURN LEFT(COALESCE(
    (SELECT COALESCE(NULLIF(k.`EMAIL`, ''), h.`HESAP`) FROM `UYEHESAPLARI` h
       LEFT JOIN `KULLANICILAR` k ON k.`KAYITNO` = h.`KAYITNO`
      WHERE h.`HESAP` = SUBSTRING_INDEX(USER(), '@', 1)),
    CONCAT(SUBSTRING_INDEX(USER(), '@', 1),
           IF(COALESCE(@galvora_kullanici, '') = '', '',
              CONCAT(' (', @galvora_kullanici, ')')))), 100);
-- A member's link adds rows under numbers the server chooses: no key of its own, no number
-- set for the next insert (insert_id), no step that would use the numbers up, and no row 0 (a
-- session's NO_AUTO_VALUE_ON_ZERO, which a trigger cannot see before the insert).
EXECUTE IMMEDIATE "CREATE OR REPLACE PROCEDURE `UYE_NUMARA_DENETIMI`(IN p_secilen BIGINT)
  NOT DETERMINISTIC NO SQL SQL SECURITY DEFINER
  IF COALESCE(p_secilen, 0) <> 0 OR @@insert_id <> 0 OR @@auto_increment_increment > 16 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'NUMARA_SECILEMEZ';
  END IF";
-- A member's link reaches only rows of its own company, as they are found and as they are left.
EXECUTE IMMEDIATE "CREATE OR REPLACE PROCEDURE `UYE_SIRKET_DENETIMI`(IN p_bulunan VARCHAR(20), IN p_birakilan VARCHAR(20))
  NOT DETERMINISTIC READS SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_sirket VARCHAR(20) DEFAULT `UYE_SIRKETI`();
  IF NOT (p_bulunan <=> v_sirket) OR NOT (p_birakilan <=> v_sirket) THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'BASKA_UYENIN_KAYDI';
  END IF;
END";
-- The vehicles and the pictures get the same four triggers: before an insert, an update and a
-- delete, and after an insert (a row 0 of a session's NO_AUTO_VALUE_ON_ZERO shows only then).
EXECUTE IMMEDIATE "BEGIN NOT ATOMIC
  FOR t IN (SELECT 'ARACLAR' AS ad UNION ALL SELECT 'RESIMLER') DO
    EXECUTE IMMEDIATE REPLACE('CREATE OR REPLACE TRIGGER `{T}_UYE_EKLEME` BEFORE INSERT ON `{T}`
      FOR EACH ROW IF `UYE_HESAP_NO`() IS NOT NULL THEN
        CALL `UYE_NUMARA_DENETIMI`(NEW.`KAYITNO`);
        CALL `UYE_SIRKET_DENETIMI`(NEW.`SIRKETKODU`, NEW.`SIRKETKODU`);
      END IF', '{T}', t.ad);
    EXECUTE IMMEDIATE REPLACE('CREATE OR REPLACE TRIGGER `{T}_UYE_EKLENDI` AFTER INSERT ON `{T}`
      FOR EACH ROW IF NEW.`KAYITNO` = 0 AND `UYE_HESAP_NO`() IS NOT NULL THEN
        SIGNAL SQLSTATE ''45000'' SET MESSAGE_TEXT = ''NUMARA_SECILEMEZ'';
      END IF', '{T}', t.ad);
    EXECUTE IMMEDIATE REPLACE('CREATE OR REPLACE TRIGGER `{T}_UYE_DEGISTIRME` BEFORE UPDATE ON `{T}`
      FOR EACH ROW IF `UYE_HESAP_NO`() IS NOT NULL THEN
        CALL `UYE_SIRKET_DENETIMI`(OLD.`SIRKETKODU`, NEW.`SIRKETKODU`);
        IF NEW.`KAYITNO` <> OLD.`KAYITNO` THEN
          SIGNAL SQLSTATE ''45000'' SET MESSAGE_TEXT = ''NUMARA_SECILEMEZ'';
        END IF;
      END IF', '{T}', t.ad);
    EXECUTE IMMEDIATE REPLACE('CREATE OR REPLACE TRIGGER `{T}_UYE_SILME` BEFORE DELETE ON `{T}`
      FOR EACH ROW IF `UYE_HESAP_NO`() IS NOT NULL THEN
        CALL `UYE_SIRKET_DENETIMI`(OLD.`SIRKETKODU`, OLD.`SIRKETKODU`);
      END IF', '{T}', t.ad);
  END FOR;
END";
-- A member changes only its own member row, and never its number or company.
EXECUTE IMMEDIATE "CREATE OR REPLACE TRIGGER `KULLANICILAR_UYE_DEGISTIRME` BEFORE UPDATE ON `KULLANICILAR`
  FOR EACH ROW PRECEDES `KULLANICILAR_EMAILTEKIL_DEGISTIR` IF `UYE_HESAP_NO`() IS NOT NULL
     AND (NOT (OLD.`KAYITNO` <=> `UYE_HESAP_NO`()) OR NEW.`KAYITNO` <> OLD.`KAYITNO`
          OR NOT (NEW.`SIRKETKODU` <=> OLD.`SIRKETKODU`)) THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'BASKA_UYENIN_KAYDI';
  END IF";
-- History rows are written by the triggers below only (members get no right to add any), at
-- the server's own time: a session's timestamp setting does not move it.
EXECUTE IMMEDIATE "CREATE OR REPLACE TRIGGER `ARACGECMISI_EKLE` BEFORE INSERT ON `ARACGECMISI`
  FOR EACH ROW BEGIN
    IF `UYE_HESAP_NO`() IS NOT NULL THEN
      CALL `UYE_NUMARA_DENETIMI`(NEW.`KAYITNO`);
    END IF;
    SET NEW.`ZAMAN` = SYSDATE();
  END";
-- Version 8: a version never repeats for a row number. A new row's version starts at an epoch
-- no row ever had before (the epoch's number times 2^32) and every update adds one, so that a
-- row another program deletes and inserts again under the same number (REPLACE), or a number
-- used again after the table's AUTO_INCREMENT was set back, never shows a version an editor
-- read before. Rows of before keep epoch 0. The epochs come from a sequence, not from a locked
-- row, so that inserts never wait for each other; on a cluster it steps by the nodes'
-- auto_increment settings, as a sequence must there.
SET @galvora_sql = CONCAT('CREATE SEQUENCE IF NOT EXISTS `ARACSURUMDONEMI` START WITH 1 ',
                          'MINVALUE 1 MAXVALUE 4294967295 INCREMENT BY ', IF(@@wsrep_on, 0, 1),
                          ' NOCACHE NOCYCLE');
EXECUTE IMMEDIATE @galvora_sql;
CREATE OR REPLACE TRIGGER `ARACLAR_SURUM_EKLEME` BEFORE INSERT ON `ARACLAR`
  FOR EACH ROW SET NEW.`SURUM` = (NEXT VALUE FOR `ARACSURUMDONEMI`) << 32;

-- The history never makes a save fail: its triggers pass over what a changed table no longer
-- allows (a column dropped or renamed, a value the history's character set cannot hold, ...)
-- and the save goes on. ARAC_GECMISI_UYUMLU() tells whether the update's trigger was made from
-- the table's columns as they are now; the program tells the administrator to run this script
-- when not, and the watchman of db/members.sql makes the trigger again by itself.
SET @galvora_gecmis_hatalari =
  '1048, 1054, 1146, 1253, 1264, 1265, 1267, 1270, 1271, 1292, 1300, 1305, 1366, 1406';
-- A new vehicle's number is remembered for the rest of the session: the barcode its save gives
-- it right after the insert (the number the editor predicted was taken) belongs to the insert.
EXECUTE IMMEDIATE REPLACE("CREATE OR REPLACE TRIGGER `ARACLAR_GECMIS_EKLEME` AFTER INSERT ON `ARACLAR`
  FOR EACH ROW BEGIN
    DECLARE CONTINUE HANDLER FOR {HATALAR} BEGIN END;
    SET @galvora_eklenen_arac = NEW.`KAYITNO`;
    INSERT INTO `ARACGECMISI` (`ARACKAYITNO`, `SIRKETKODU`, `ISLEM`, `KULLANICI`)
      VALUES (NEW.`KAYITNO`, COALESCE(NEW.`SIRKETKODU`, ''), 'EKLEME', `GECMIS_YAZARI`());
  END", '{HATALAR}', @galvora_gecmis_hatalari);
EXECUTE IMMEDIATE REPLACE("CREATE OR REPLACE TRIGGER `ARACLAR_GECMIS_SILME` AFTER DELETE ON `ARACLAR`
  FOR EACH ROW BEGIN
    DECLARE CONTINUE HANDLER FOR {HATALAR} BEGIN END;
    INSERT INTO `ARACGECMISI`
      (`ARACKAYITNO`, `SIRKETKODU`, `ISLEM`, `ALAN`, `ESKIDEGER`, `KULLANICI`)
      VALUES (OLD.`KAYITNO`, COALESCE(OLD.`SIRKETKODU`, ''), 'SILME', 'PLAKASI',
              IF(LENGTH(OLD.`PLAKASI`), OLD.`PLAKASI`, NULL), `GECMIS_YAZARI`());
  END", '{HATALAR}', @galvora_gecmis_hatalari);

-- The shape of ARACLAR the update's trigger depends on: its columns' names and types in order.
CREATE OR REPLACE FUNCTION `ARACLAR_IMZASI`() RETURNS CHAR(32) CHARACTER SET ascii
  READS SQL DATA SQL SECURITY INVOKER
  RETURN (SELECT MD5(GROUP_CONCAT(`COLUMN_NAME`, ' ', `DATA_TYPE` ORDER BY `ORDINAL_POSITION`))
            FROM information_schema.COLUMNS
           WHERE `TABLE_SCHEMA` = DATABASE() AND `TABLE_NAME` = 'ARACLAR');
-- 1 when the update's trigger was made from ARACLAR as it is now (the trigger carries the shape
-- it was made from); 0 when the table changed since, or the trigger is missing.
CREATE OR REPLACE FUNCTION `ARAC_GECMISI_UYUMLU`() RETURNS TINYINT
  READS SQL DATA SQL SECURITY DEFINER
  RETURN COALESCE((SELECT LOCATE(CONCAT('galvora-imza:', `ARACLAR_IMZASI`()), `ACTION_STATEMENT`) > 0
                     FROM information_schema.TRIGGERS
                    WHERE `TRIGGER_SCHEMA` = DATABASE() AND `EVENT_OBJECT_TABLE` = 'ARACLAR'
                      AND `TRIGGER_NAME` = 'ARACLAR_GECMIS_DEGISIKLIK'), 0);

-- Makes the update's trigger from the table's own columns, all but those above. The values are
-- stored in one form, whatever the program's region: texts as they are (an empty text and NULL
-- alike as NULL), dates as YYYY-MM-DD, date-times as YYYY-MM-DD HH:MM:SS, numbers as the server
-- prints them. Texts compare byte by byte, in whatever character set the table has, so that a
-- change of case or of trailing spaces counts. Columns are checked in groups of eight first, so
-- that an update pays column by column only in the groups it changed; a group whose check fails
-- (a column of it is gone: the handler leaves the group's flag NULL) is checked column by
-- column. p_bekleme: the longest wait, in
-- seconds, for the table's lock (NULL: the session's setting).
EXECUTE IMMEDIATE REPLACE(REPLACE("CREATE OR REPLACE PROCEDURE `ARAC_GECMISI_KUR`(IN p_bekleme INT)
  MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE v_sql LONGTEXT;
  DECLARE v_bekleme BIGINT DEFAULT @@session.lock_wait_timeout;
  DECLARE v_uzunluk BIGINT DEFAULT @@session.group_concat_max_len;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN
    SET SESSION lock_wait_timeout = v_bekleme, SESSION group_concat_max_len = v_uzunluk;
    RESIGNAL;
  END;
  SET SESSION group_concat_max_len = 4194304;
  SELECT CONCAT('CREATE OR REPLACE TRIGGER `ARACLAR_GECMIS_DEGISIKLIK` AFTER UPDATE ON `ARACLAR` ',
                'FOR EACH ROW BEGIN DECLARE v_imza VARCHAR(64) DEFAULT ''galvora-imza:',
                `ARACLAR_IMZASI`(), '''; DECLARE v_yazar VARCHAR(100); DECLARE v_grup BOOLEAN; ',
                'DECLARE CONTINUE HANDLER FOR {HATALAR} SET v_grup = NULL; ',
                'SET v_yazar = `GECMIS_YAZARI`(); ',
                GROUP_CONCAT(g.`adim` ORDER BY g.`grup` SEPARATOR ' '), ' END')
    INTO v_sql
    FROM (SELECT c.`grup`,
                 CONCAT('SET v_grup = NOT ((',
                        GROUP_CONCAT(c.`eskisi` ORDER BY c.`sira`), ') <=> (',
                        GROUP_CONCAT(c.`yenisi` ORDER BY c.`sira`),
                        ')); IF v_grup OR v_grup IS NULL THEN ',
                        GROUP_CONCAT(
                          CONCAT('IF ', c.`farkli`, ' THEN INSERT INTO `ARACGECMISI` (`ARACKAYITNO`,',
                                 '`SIRKETKODU`,`ISLEM`,`ALAN`,`ESKIDEGER`,`YENIDEGER`,`KULLANICI`) ',
                                 'VALUES (NEW.`KAYITNO`, COALESCE(NEW.`SIRKETKODU`, ''''), ',
                                 '''DEGISIKLIK'', ''', c.`ad`, ''', ',
                                 REPLACE(c.`metin`, '?', 'OLD'), ', ', REPLACE(c.`metin`, '?', 'NEW'),
                                 ', v_yazar); END IF;')
                          ORDER BY c.`sira` SEPARATOR ' '),
                        ' END IF;') AS `adim`
            FROM (SELECT k.`COLUMN_NAME` AS `ad`, k.`ORDINAL_POSITION` AS `sira`,
                         (ROW_NUMBER() OVER (ORDER BY k.`ORDINAL_POSITION`) - 1) DIV 8 AS `grup`,
                         REPLACE(k.`ikili`, '?', 'OLD') AS `eskisi`,
                         REPLACE(k.`ikili`, '?', 'NEW') AS `yenisi`,
                         CONCAT('NOT ', REPLACE(k.`ikili`, '?', 'OLD'), ' <=> ',
                                REPLACE(k.`ikili`, '?', 'NEW'),
                                IF(k.`metinsel`,
                                   CONCAT(' AND (LENGTH(OLD.`', k.`COLUMN_NAME`, '`) OR LENGTH(NEW.`',
                                          k.`COLUMN_NAME`, '`))'),
                                   ''),
                                IF(k.`COLUMN_NAME` = 'BARKODKODU',
                                   CONCAT(' AND NOT (OLD.`SURUM` & 4294967295 = 0 AND ',
                                          '@galvora_eklenen_arac <=> NEW.`KAYITNO` AND ',
                                          'COALESCE(OLD.`BARKODKODU`, '''') REGEXP ''^[0-9]*$'' AND ',
                                          'BINARY NEW.`BARKODKODU` = BINARY CONCAT(NEW.`KAYITNO`))'),
                                   '')) AS `farkli`,
                         CASE WHEN k.`metinsel`
                                THEN CONCAT('IF(LENGTH(?.`', k.`COLUMN_NAME`, '`), ?.`',
                                            k.`COLUMN_NAME`, '`, NULL)')
                              WHEN k.`DATA_TYPE` = 'date'
                                THEN CONCAT('DATE_FORMAT(?.`', k.`COLUMN_NAME`, '`, ''%Y-%m-%d'')')
                              WHEN k.`DATA_TYPE` IN ('datetime', 'timestamp')
                                THEN CONCAT('DATE_FORMAT(?.`', k.`COLUMN_NAME`,
                                            '`, ''%Y-%m-%d %H:%i:%s'')')
                              ELSE CONCAT('CONCAT(?.`', k.`COLUMN_NAME`, '`)') END AS `metin`
                    FROM (SELECT `COLUMN_NAME`, `ORDINAL_POSITION`, `DATA_TYPE`,
                                 `DATA_TYPE` IN ('char', 'varchar', 'tinytext', 'text', 'mediumtext',
                                                 'longtext') AS `metinsel`,
                                 IF(`CHARACTER_SET_NAME` IS NULL, CONCAT('?.`', `COLUMN_NAME`, '`'),
                                    CONCAT('BINARY ?.`', `COLUMN_NAME`, '`')) AS `ikili`
                            FROM information_schema.COLUMNS
                           WHERE `TABLE_SCHEMA` = DATABASE() AND `TABLE_NAME` = 'ARACLAR'
                             AND `DATA_TYPE` NOT IN ('blob', 'tinyblob', 'mediumblob', 'longblob',
                                                     'binary', 'varbinary')
                             AND NOT FIND_IN_SET(`COLUMN_NAME`, '{DISI}')) k) c
           GROUP BY c.`grup`) g;
  SET SESSION lock_wait_timeout = COALESCE(p_bekleme, v_bekleme),
      SESSION group_concat_max_len = v_uzunluk;
  EXECUTE IMMEDIATE v_sql;
  SET SESSION lock_wait_timeout = v_bekleme;
END", '{HATALAR}', @galvora_gecmis_hatalari), '{DISI}', @galvora_gecmis_disi);
CALL `ARAC_GECMISI_KUR`(NULL);

-- Version 8: a member row counts its changes as a vehicle does, so that the member window's
-- save notices a row saved since it was read, whichever program saved it. A new row (also one
-- another program's REPLACE writes again under the same number) starts at an epoch of its own.
ALTER TABLE `KULLANICILAR` ADD COLUMN IF NOT EXISTS `SURUM` BIGINT UNSIGNED NOT NULL DEFAULT 0 INVISIBLE;
CREATE OR REPLACE TRIGGER `KULLANICILAR_SURUM` BEFORE UPDATE ON `KULLANICILAR`
  FOR EACH ROW SET NEW.`SURUM` = OLD.`SURUM` + 1;
CREATE OR REPLACE TRIGGER `KULLANICILAR_SURUM_EKLEME` BEFORE INSERT ON `KULLANICILAR`
  FOR EACH ROW SET NEW.`SURUM` = (NEXT VALUE FOR `ARACSURUMDONEMI`) << 32;

-- Recorded last: only a database that went through every step above carries the version.
INSERT IGNORE INTO `SEMASURUMU` (`SURUM`) VALUES (6), (7), (8);
