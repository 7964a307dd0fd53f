-- Keeps the members apart on the server: a member schema of definer views named like the
-- tables the program uses, an account per member (ed25519) that reaches only its own rows, a
-- registration account that may only run the registration routines, a locked account that
-- owns the views and routines, and a watchman that ends a member's statement or transaction
-- that runs too long or keeps others waiting. The tables themselves refuse a member's link
-- every row of another company (db/upgrade.sql, version 7). Run it inside the base database as
-- an administrator, after db/upgrade.sql (and again after every later upgrade: the views take
-- the tables' columns and indexes as they are when it runs). Every step is idempotent.
-- Settings, all optional:
--
--   @galvora_members                   the member schema          base name + '_uye'
--   @galvora_member_host               host part of the accounts  '%'
--   @galvora_member_connections        links per member account   12 (3 copies x 4 links)
--   @galvora_member_statement_seconds  longest statement of a     60
--                                      member or registration link
--   @galvora_member_lock_seconds       longest a member's open    3
--                                      transaction may keep another link waiting
--   @galvora_registration_connections  links of the registration  10
--                                      account at once
--   @galvora_registration_connections_per_hour                    600
--   @galvora_registrations_per_minute  new members a minute       20 (server-wide)
--   @galvora_registrations_per_source  new members a minute from  3
--                                      one client address
--   @galvora_require_tls               1: every member account    0
--                                      (also those registered later) must use TLS
--
--   mariadb --host=db.example.com --user=admin -p vistakodata < db/members.sql
--   mariadb --host=db.example.com --user=admin -p \
--     --init-command="SET @galvora_require_tls = 1" vistakodata < db/members.sql
--
-- Account names are server-wide: one Galvora database per server. The watchman runs in the
-- server's event scheduler: set event_scheduler=ON in the server's settings (this script turns
-- it on for the running server).

SET SESSION sql_mode = 'STRICT_TRANS_TABLES,STRICT_ALL_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';

SET @galvora_b = DATABASE();
SET @galvora_m = COALESCE(@galvora_members, CONCAT(DATABASE(), '_uye'));
SET @galvora_h = COALESCE(@galvora_member_host, '%');
SET @galvora_c = CAST(COALESCE(@galvora_member_connections, 12) AS UNSIGNED);
SET @galvora_t = CAST(COALESCE(@galvora_member_statement_seconds, 60) AS UNSIGNED);
SET @galvora_l = CAST(COALESCE(@galvora_member_lock_seconds, 3) AS UNSIGNED);
SET @galvora_kc = CAST(COALESCE(@galvora_registration_connections, 10) AS UNSIGNED);
SET @galvora_kh = CAST(COALESCE(@galvora_registration_connections_per_hour, 600) AS UNSIGNED);
SET @galvora_r = CAST(COALESCE(@galvora_registrations_per_minute, 20) AS UNSIGNED);
SET @galvora_rs = CAST(COALESCE(@galvora_registrations_per_source, 3) AS UNSIGNED);
SET @galvora_tls = CAST(COALESCE(@galvora_require_tls, 0) AS UNSIGNED);
SET @galvora_d = "'galvora_tanimlayici'@'localhost'";
SET @galvora_w = "'galvora_bekci'@'localhost'";

-- Names go into statement text: only plain ones. A member's views filter on the name the
-- client signed in with; an anonymous account would let anybody sign in under a member's name.
EXECUTE IMMEDIATE IF(
  @galvora_b REGEXP '^[A-Za-z0-9_]+$' AND @galvora_m REGEXP '^[A-Za-z0-9_]+$'
    AND @galvora_m <> @galvora_b AND @galvora_h REGEXP '^[A-Za-z0-9_.%:-]+$'
    AND @galvora_c > 0 AND @galvora_t > 0 AND @galvora_l > 0 AND @galvora_kc > 0
    AND @galvora_kh > 0 AND @galvora_r > 0 AND @galvora_rs > 0 AND @galvora_tls IN (0, 1),
  'DO 0',
  "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'members.sql: run it inside the base database; schema names must be plain, the host plain, the numbers positive'");
SET @galvora_sql = IF(
  EXISTS(SELECT 1 FROM mysql.global_priv WHERE `User` = ''),
  "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'members.sql: drop the anonymous accounts first (DROP USER ''''@''localhost'' ...)'",
  'DO 0');
EXECUTE IMMEDIATE @galvora_sql;
SET @galvora_sql = IF(
  COALESCE((SELECT MAX(`SURUM`) FROM `SEMASURUMU`), 0) >= 8, 'DO 0',
  "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'members.sql: run db/upgrade.sql first'");
EXECUTE IMMEDIATE @galvora_sql;

-- What is granted to everybody (PUBLIC; a stock server gives everybody the test databases)
-- would be granted to every member too: taken back.
EXECUTE IMMEDIATE "BEGIN NOT ATOMIC
  FOR g IN (SELECT DISTINCT `Db` FROM mysql.db WHERE `User` = 'PUBLIC') DO
    EXECUTE IMMEDIATE CONCAT('REVOKE ALL PRIVILEGES ON `', REPLACE(g.`Db`, '`', '``'),
                             '`.* FROM PUBLIC');
  END FOR;
  FOR g IN (SELECT DISTINCT `Db`, `Table_name` FROM mysql.tables_priv WHERE `User` = 'PUBLIC') DO
    EXECUTE IMMEDIATE CONCAT('REVOKE ALL PRIVILEGES ON `', REPLACE(g.`Db`, '`', '``'), '`.`',
                             REPLACE(g.`Table_name`, '`', '``'), '` FROM PUBLIC');
  END FOR;
  FOR g IN (SELECT DISTINCT `Db`, `Routine_name`, `Routine_type` FROM mysql.procs_priv
             WHERE `User` = 'PUBLIC') DO
    EXECUTE IMMEDIATE CONCAT('REVOKE ALL PRIVILEGES ON ', g.`Routine_type`, ' `',
                             REPLACE(g.`Db`, '`', '``'), '`.`',
                             REPLACE(g.`Routine_name`, '`', '``'), '` FROM PUBLIC');
  END FOR;
END";

SET @galvora_sql = IF(
  EXISTS(SELECT 1 FROM information_schema.PLUGINS
          WHERE PLUGIN_NAME = 'ed25519' AND PLUGIN_STATUS = 'ACTIVE'),
  'DO 0', "INSTALL SONAME 'auth_ed25519'");
EXECUTE IMMEDIATE @galvora_sql;

-- How many new members the registration account may add in one minute: SINIR server-wide,
-- KAYNAKSINIRI from one client address (UYEKAYITKAYNAKLARI counts those), so that one source
-- cannot keep everybody else from registering.
CREATE TABLE IF NOT EXISTS `UYEKAYITHIZI` (
  `KIMLIK` TINYINT NOT NULL,
  `SINIR` INT NOT NULL,
  `PENCERE` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  `SAYI` INT NOT NULL DEFAULT 0,
  PRIMARY KEY (`KIMLIK`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
ALTER TABLE `UYEKAYITHIZI` ADD COLUMN IF NOT EXISTS `KAYNAKSINIRI` INT NOT NULL DEFAULT 3;
INSERT INTO `UYEKAYITHIZI` (`KIMLIK`, `SINIR`, `KAYNAKSINIRI`) VALUES (1, @galvora_r, @galvora_rs)
  ON DUPLICATE KEY UPDATE `SINIR` = VALUES(`SINIR`), `KAYNAKSINIRI` = VALUES(`KAYNAKSINIRI`);
CREATE TABLE IF NOT EXISTS `UYEKAYITKAYNAKLARI` (
  `KAYNAK` VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  `PENCERE` DATETIME NOT NULL,
  `SAYI` INT NOT NULL DEFAULT 0,
  PRIMARY KEY (`KAYNAK`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
-- Registrations the server refused for the administrator to look at: the new member's number
-- (its company code) was already used by rows of the tables.
CREATE TABLE IF NOT EXISTS `UYEKAYITSORUNLARI` (
  `KAYITNO` BIGINT NOT NULL AUTO_INCREMENT,
  `ZAMAN` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  `UYENO` INT NOT NULL,
  `EMAIL` VARCHAR(100) NULL,
  `ACIKLAMA` VARCHAR(255) NOT NULL,
  PRIMARY KEY (`KAYITNO`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The member schema compares e-mail addresses in the collation of the member table's column.
SELECT COLLATION_NAME INTO @galvora_collation FROM information_schema.COLUMNS
 WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'KULLANICILAR' AND COLUMN_NAME = 'EMAIL';
-- A member schema made by this run says so until the run's last step: one that still says so
-- was left half made by a failed run, and may be dropped (the program's own server does).
EXECUTE IMMEDIATE CONCAT('CREATE DATABASE IF NOT EXISTS `', @galvora_m, '` COLLATE ',
                         @galvora_collation, ' COMMENT ''galvora: kuruluyor''');
EXECUTE IMMEDIATE CONCAT('ALTER DATABASE `', @galvora_m, '` COLLATE ', @galvora_collation);

-- A member's views read a table only through its indexes that start with the company ({IA},
-- {IR}, {IG}): whatever else a member's statement names, the server reads, and so locks, only
-- that member's range of them, never another member's rows.
SELECT CONCAT('FORCE INDEX (`', GROUP_CONCAT(DISTINCT IF(`TABLE_NAME` = 'ARACLAR', `INDEX_NAME`, NULL)
                                           SEPARATOR '`, `'), '`)'),
       CONCAT('FORCE INDEX (`', GROUP_CONCAT(DISTINCT IF(`TABLE_NAME` = 'RESIMLER', `INDEX_NAME`, NULL)
                                           SEPARATOR '`, `'), '`)'),
       CONCAT('FORCE INDEX (`', GROUP_CONCAT(DISTINCT IF(`TABLE_NAME` = 'ARACGECMISI', `INDEX_NAME`,
                                                         NULL) SEPARATOR '`, `'), '`)')
  INTO @galvora_ia, @galvora_ir, @galvora_ig
  FROM information_schema.STATISTICS
 WHERE TABLE_SCHEMA = DATABASE() AND SEQ_IN_INDEX = 1 AND COLUMN_NAME = 'SIRKETKODU';
EXECUTE IMMEDIATE IF(
  @galvora_ia IS NOT NULL AND @galvora_ir IS NOT NULL AND @galvora_ig IS NOT NULL, 'DO 0',
  "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'members.sql: an index by company is missing; run db/upgrade.sql'");

-- Fills in the names of a statement template and leaves it in @galvora_sql. {F} is the company
-- of the connecting member account while the member is active: worked out once per statement
-- (the function is deterministic), and the views stay updatable.
PREPARE galvora_fill FROM
"SELECT REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(
        REPLACE(REPLACE(REPLACE(?, '{F}', '`{B}`.`UYE_SIRKETI`()'), '{IA}', @galvora_ia),
        '{IR}', @galvora_ir), '{IG}', @galvora_ig), '{B}', @galvora_b), '{M}', @galvora_m),
        '{H}', @galvora_h), '{C}', @galvora_c), '{D}', @galvora_d), '{W}', @galvora_w),
        '{T}', @galvora_t), '{L}', @galvora_l), '{TLS}', IF(@galvora_tls, 'SSL', 'NONE'))
   INTO @galvora_sql";

-- The owner of the views and routines: nobody signs in as it.
EXECUTE galvora_fill USING "CREATE USER IF NOT EXISTS {D} ACCOUNT LOCK";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "ALTER USER {D} ACCOUNT LOCK";
EXECUTE IMMEDIATE @galvora_sql;
-- The views read and write the members' tables; the routines add members and their accounts,
-- and give those accounts their rights on the member schema.
EXECUTE galvora_fill USING
  "GRANT SELECT, INSERT, UPDATE, DELETE ON `{B}`.`ARACLAR` TO {D}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
  "GRANT SELECT, INSERT, UPDATE, DELETE ON `{B}`.`RESIMLER` TO {D}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT SELECT, INSERT, UPDATE, DELETE ON `{B}`.`KULLANICILAR` TO {D}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT SELECT, INSERT, UPDATE, DELETE ON `{B}`.`UYEHESAPLARI` TO {D}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT SELECT, UPDATE ON `{B}`.`UYEKAYITHIZI` TO {D}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT SELECT, INSERT, UPDATE, DELETE ON `{B}`.`UYEKAYITKAYNAKLARI` TO {D}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT INSERT ON `{B}`.`UYEKAYITSORUNLARI` TO {D}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT SELECT ON `{B}`.`ARACGECMISI` TO {D}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "REVOKE INSERT ON `{B}`.`ARACGECMISI` FROM {D}";
SET @galvora_sql = IF(EXISTS(SELECT 1 FROM mysql.tables_priv WHERE `User` = 'galvora_tanimlayici'
                               AND `Db` = @galvora_b AND `Table_name` = 'ARACGECMISI'
                               AND FIND_IN_SET('Insert', `Table_priv`)), @galvora_sql, 'DO 0');
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT SELECT ON `{B}`.`SEMASURUMU` TO {D}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT EXECUTE ON FUNCTION `{B}`.`UYE_SIRKETI` TO {D} WITH GRANT OPTION";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT EXECUTE ON FUNCTION `{B}`.`UYE_HESAP_NO` TO {D} WITH GRANT OPTION";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT EXECUTE ON FUNCTION `{B}`.`ARAC_GECMISI_UYUMLU` TO {D}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
  "GRANT SELECT, INSERT, UPDATE, DELETE, EXECUTE ON `{M}`.* TO {D} WITH GRANT OPTION";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT CREATE USER ON *.* TO {D}";
EXECUTE IMMEDIATE @galvora_sql;

-- The views: a member's vehicles, pictures and their history while its status is active, and
-- its own member row always (so that the sign-in can tell why it is refused). The check option
-- refuses a row written with another company's code; the tables' own triggers refuse the rest.
-- The vehicles' and the member row's views name their version (invisible on the tables),
-- which the program's saves check.
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} SQL SECURITY DEFINER VIEW `{M}`.`ARACLAR` AS
   SELECT *, `SURUM` FROM `{B}`.`ARACLAR` {IA}
    WHERE `SIRKETKODU` = {F}
   WITH CASCADED CHECK OPTION";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} SQL SECURITY DEFINER VIEW `{M}`.`RESIMLER` AS
   SELECT * FROM `{B}`.`RESIMLER` {IR}
    WHERE `SIRKETKODU` = {F}
   WITH CASCADED CHECK OPTION";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} SQL SECURITY DEFINER VIEW `{M}`.`ARACGECMISI` AS
   SELECT * FROM `{B}`.`ARACGECMISI` {IG}
    WHERE `SIRKETKODU` = {F}
   WITH CASCADED CHECK OPTION";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} SQL SECURITY DEFINER VIEW `{M}`.`KULLANICILAR` AS
   SELECT *, `SURUM` FROM `{B}`.`KULLANICILAR` FORCE INDEX (PRIMARY)
    WHERE `KAYITNO` = `{B}`.`UYE_HESAP_NO`()
   WITH CASCADED CHECK OPTION";
EXECUTE IMMEDIATE @galvora_sql;

-- Predicted next record numbers (the catalogue shows none for a view) and the schema version.
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} FUNCTION `{M}`.`SONRAKI_ARAC_NO`() RETURNS BIGINT
   READS SQL DATA SQL SECURITY DEFINER
   RETURN (SELECT `AUTO_INCREMENT` FROM information_schema.TABLES
            WHERE TABLE_SCHEMA = '{B}' AND TABLE_NAME = 'ARACLAR')";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} FUNCTION `{M}`.`SONRAKI_RESIM_NO`() RETURNS BIGINT
   READS SQL DATA SQL SECURITY DEFINER
   RETURN (SELECT `AUTO_INCREMENT` FROM information_schema.TABLES
            WHERE TABLE_SCHEMA = '{B}' AND TABLE_NAME = 'RESIMLER')";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} FUNCTION `{M}`.`SONRAKI_UYE_NO`() RETURNS BIGINT
   READS SQL DATA SQL SECURITY DEFINER
   RETURN (SELECT `AUTO_INCREMENT` FROM information_schema.TABLES
            WHERE TABLE_SCHEMA = '{B}' AND TABLE_NAME = 'KULLANICILAR')";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} FUNCTION `{M}`.`SEMA_SURUMU`() RETURNS INT
   READS SQL DATA SQL SECURITY DEFINER
   RETURN (SELECT MAX(`SURUM`) FROM `{B}`.`SEMASURUMU`)";
EXECUTE IMMEDIATE @galvora_sql;
-- Whether the history trigger still matches the vehicle table (see db/upgrade.sql).
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} FUNCTION `{M}`.`ARAC_GECMISI_UYUMLU`() RETURNS TINYINT
   READS SQL DATA SQL SECURITY DEFINER
   RETURN `{B}`.`ARAC_GECMISI_UYUMLU`()";
EXECUTE IMMEDIATE @galvora_sql;

-- The brands of every company with their counts (the finder's all-companies list), for an
-- active member only.
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`TUM_SIRKETLER_MARKALARI`()
   READS SQL DATA SQL SECURITY DEFINER
   SELECT a.`MARKASI`, COUNT(*) AS `ADET` FROM `{B}`.`ARACLAR` a
    WHERE {F} IS NOT NULL
    GROUP BY a.`MARKASI`";
EXECUTE IMMEDIATE @galvora_sql;

-- A member's own account: a new salt before its key changes (the previous one is kept while
-- the change may have been cut short; '' stands for an older account's key), and the end of a
-- one-time password once the member has set its own.
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`UYE_TUZU_DEGISTIR`(
     IN p_tuz VARCHAR(32) CHARACTER SET ascii COLLATE ascii_bin)
   MODIFIES SQL DATA SQL SECURITY DEFINER
 BEGIN
   IF p_tuz IS NULL OR CHAR_LENGTH(p_tuz) <> 22 OR NOT p_tuz REGEXP '^[A-Za-z0-9+/]+$' THEN
     SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'GECERSIZ_TUZ';
   END IF;
   UPDATE `{B}`.`UYEHESAPLARI` SET `ONCEKITUZ` = COALESCE(`TUZ`, ''), `TUZ` = p_tuz
    WHERE `HESAP` = SUBSTRING_INDEX(USER(), '@', 1);
 END";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`UYE_GECICI_BITTI`()
   MODIFIES SQL DATA SQL SECURITY DEFINER
   UPDATE `{B}`.`UYEHESAPLARI` SET `GECICI` = 0
    WHERE `HESAP` = SUBSTRING_INDEX(USER(), '@', 1)";
EXECUTE IMMEDIATE @galvora_sql;

-- A member account's limits and rights: the views, never the base tables, of the history only
-- reading, and of its own row only what a member may change (not the status, sector,
-- registration date or codes).
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`UYE_YETKILERI_VER`(IN p_hesap VARCHAR(32))
   MODIFIES SQL DATA SQL SECURITY DEFINER
 BEGIN
   DECLARE v_hesap TEXT DEFAULT CONCAT(QUOTE(p_hesap), '@''{H}''');
   EXECUTE IMMEDIATE CONCAT('ALTER USER ', v_hesap, ' REQUIRE {TLS} WITH MAX_USER_CONNECTIONS {C} ',
                            'MAX_STATEMENT_TIME {T}');
   EXECUTE IMMEDIATE CONCAT('GRANT SELECT, INSERT, UPDATE, DELETE ON `{M}`.`ARACLAR` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT SELECT, INSERT, UPDATE, DELETE ON `{M}`.`RESIMLER` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT SELECT ON `{M}`.`ARACGECMISI` TO ', v_hesap);
   BEGIN  -- an account of an earlier run may add history rows: no more (1147: it may not)
     DECLARE CONTINUE HANDLER FOR 1147 BEGIN END;
     EXECUTE IMMEDIATE CONCAT('REVOKE INSERT ON `{M}`.`ARACGECMISI` FROM ', v_hesap);
   END;
   EXECUTE IMMEDIATE CONCAT('GRANT SELECT, UPDATE (`FIRMAADI`, `FIRMAKISAADI`, `FIRMASLOGANI`, ',
     '`FIRMATANITIMI`, `YETKILI1`, `CEPNO1`, `YETKILI2`, `CEPNO2`, `YETKILI3`, `CEPNO3`, ',
     '`TCKIMLIKNO`, `TEL1`, `TEL2`, `FAX`, `CEPNO`, `EMAIL`, `SIFRE`, `VDAIRESI`, `VNO`, `WEB`, ',
     '`ADRES`, `SEMT`, `IL`, `ILCE`, `ULKE`) ON `{M}`.`KULLANICILAR` TO ', v_hesap);
   -- The catalogue opens the views with the member's own rights: their filter functions (which
   -- tell a link only its own number and company) must be the member's to run.
   EXECUTE IMMEDIATE CONCAT('GRANT EXECUTE ON FUNCTION `{B}`.`UYE_SIRKETI` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT EXECUTE ON FUNCTION `{B}`.`UYE_HESAP_NO` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT EXECUTE ON FUNCTION `{M}`.`SONRAKI_ARAC_NO` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT EXECUTE ON FUNCTION `{M}`.`SONRAKI_RESIM_NO` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT EXECUTE ON FUNCTION `{M}`.`SONRAKI_UYE_NO` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT EXECUTE ON FUNCTION `{M}`.`SEMA_SURUMU` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT EXECUTE ON FUNCTION `{M}`.`ARAC_GECMISI_UYUMLU` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT EXECUTE ON PROCEDURE `{M}`.`TUM_SIRKETLER_MARKALARI` TO ',
                            v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT EXECUTE ON PROCEDURE `{M}`.`UYE_TUZU_DEGISTIR` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT EXECUTE ON PROCEDURE `{M}`.`UYE_GECICI_BITTI` TO ', v_hesap);
 END";
EXECUTE IMMEDIATE @galvora_sql;

-- Registers a member: its row (codes = its record number, status active, sector GALVORA,
-- registered today; the other columns from the JSON object p_bilgiler) and its account with
-- the ed25519 key p_anahtar, which the program derived from the password with the salt p_tuz
-- (no password reaches the server). p_deneme is a random token of this registration attempt:
-- the same address and token again completes a registration cut short, or answers a completed
-- one again, instead of failing as a taken address. The row commits before the account is made
-- (account statements commit on their own); a failure after that takes both away again.
-- Answers KAYITNO and HESAP. Errors: 1062 on UX_KULLANICILAR_EMAILTEKIL for an address in use;
-- 1644 'KAYIT_SINIRI' when too many members were added this minute (from this address or in
-- all); 'GECERSIZ_KAYIT' for an empty address or a malformed key, salt or token;
-- 'NUMARA_SECILEMEZ' when the session would choose the new number; 'SIRKET_KODU_DOLU' when rows
-- with the new member's company code exist already (recorded in UYEKAYITSORUNLARI).
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`UYE_KAYDET`(IN p_email VARCHAR(100),
     IN p_sifre VARCHAR(255), IN p_anahtar VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin,
     IN p_tuz VARCHAR(32) CHARACTER SET ascii COLLATE ascii_bin,
     IN p_deneme VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin, IN p_bilgiler LONGTEXT)
   MODIFIES SQL DATA SQL SECURITY DEFINER
 BEGIN
   DECLARE v_kayitno INT DEFAULT NULL;
   DECLARE v_tamam TINYINT DEFAULT 0;
   DECLARE v_yeni BOOLEAN DEFAULT FALSE;
   DECLARE v_kod VARCHAR(20) CHARACTER SET ascii;  -- digits: compares with any collation
   DECLARE v_kaynak VARCHAR(255) DEFAULT SUBSTRING_INDEX(USER(), '@', -1);
   DECLARE v_sinir INT;
   DECLARE v_kaynaksiniri INT;
   DECLARE v_pencere DATETIME;
   DECLARE v_sayi INT;
   DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN
     ROLLBACK;
     IF v_yeni THEN
       DELETE FROM `{B}`.`UYEHESAPLARI` WHERE `KAYITNO` = v_kayitno;
       DELETE FROM `{B}`.`KULLANICILAR` WHERE `KAYITNO` = v_kayitno;
       COMMIT;
       EXECUTE IMMEDIATE CONCAT('DROP USER IF EXISTS ''u', v_kayitno, '''@''{H}''');
     END IF;
     RESIGNAL;
   END;
   IF @@insert_id <> 0 OR @@auto_increment_increment > 16 THEN
     SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'NUMARA_SECILEMEZ';
   END IF;
   IF COALESCE(p_email, '') = ''
      OR COALESCE(CHAR_LENGTH(p_anahtar), 0) <> 43 OR NOT p_anahtar REGEXP '^[A-Za-z0-9+/]+$'
      OR COALESCE(CHAR_LENGTH(p_tuz), 0) <> 22 OR NOT p_tuz REGEXP '^[A-Za-z0-9+/]+$'
      OR COALESCE(CHAR_LENGTH(p_deneme), 0) <> 43 OR NOT p_deneme REGEXP '^[A-Za-z0-9+/]+$'
      OR (p_bilgiler IS NOT NULL AND NOT JSON_VALID(p_bilgiler)) THEN
     SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'GECERSIZ_KAYIT';
   END IF;
   START TRANSACTION;
   SELECT h.`KAYITNO`, h.`TAMAM` INTO v_kayitno, v_tamam FROM `{B}`.`UYEHESAPLARI` h
     JOIN `{B}`.`KULLANICILAR` k ON k.`KAYITNO` = h.`KAYITNO`
    WHERE k.`EMAIL` = p_email AND h.`DENEME` = p_deneme
    ORDER BY h.`KAYITNO` DESC LIMIT 1 FOR UPDATE;
   IF v_kayitno IS NULL THEN
     -- The server's own clock: a session's timestamp setting does not open a new window.
     INSERT IGNORE INTO `{B}`.`UYEKAYITKAYNAKLARI` (`KAYNAK`, `PENCERE`) VALUES (v_kaynak, SYSDATE());
     SELECT `SINIR`, `KAYNAKSINIRI` INTO v_sinir, v_kaynaksiniri
       FROM `{B}`.`UYEKAYITHIZI` WHERE `KIMLIK` = 1;
     SELECT `PENCERE`, `SAYI` INTO v_pencere, v_sayi
       FROM `{B}`.`UYEKAYITKAYNAKLARI` WHERE `KAYNAK` = v_kaynak FOR UPDATE;
     IF v_pencere <= SYSDATE() - INTERVAL 1 MINUTE THEN
       UPDATE `{B}`.`UYEKAYITKAYNAKLARI` SET `PENCERE` = SYSDATE(), `SAYI` = 1
        WHERE `KAYNAK` = v_kaynak;
     ELSEIF v_sayi >= v_kaynaksiniri THEN
       SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'KAYIT_SINIRI';
     ELSE
       UPDATE `{B}`.`UYEKAYITKAYNAKLARI` SET `SAYI` = `SAYI` + 1 WHERE `KAYNAK` = v_kaynak;
     END IF;
     SELECT `PENCERE`, `SAYI` INTO v_pencere, v_sayi
       FROM `{B}`.`UYEKAYITHIZI` WHERE `KIMLIK` = 1 FOR UPDATE;
     IF v_pencere <= SYSDATE() - INTERVAL 1 MINUTE THEN
       UPDATE `{B}`.`UYEKAYITHIZI` SET `PENCERE` = SYSDATE(), `SAYI` = 1 WHERE `KIMLIK` = 1;
       DELETE FROM `{B}`.`UYEKAYITKAYNAKLARI` WHERE `PENCERE` < SYSDATE() - INTERVAL 1 DAY;
     ELSEIF v_sayi >= v_sinir THEN
       SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'KAYIT_SINIRI';
     ELSE
       UPDATE `{B}`.`UYEKAYITHIZI` SET `SAYI` = `SAYI` + 1 WHERE `KIMLIK` = 1;
     END IF;
     INSERT INTO `{B}`.`KULLANICILAR` (`EMAIL`, `SIFRE`, `DURUM`, `SEKTOR`, `KAYITTARIHI`,
         `FIRMAADI`, `FIRMAKISAADI`, `FIRMASLOGANI`, `FIRMATANITIMI`, `YETKILI1`, `CEPNO1`,
         `YETKILI2`, `CEPNO2`, `YETKILI3`, `CEPNO3`, `TCKIMLIKNO`, `TEL1`, `TEL2`, `FAX`,
         `CEPNO`, `VDAIRESI`, `VNO`, `WEB`, `ADRES`, `SEMT`, `IL`, `ILCE`, `ULKE`)
       VALUES (p_email, p_sifre, 'A', 'GALVORA', CURDATE(),
         JSON_VALUE(p_bilgiler, '$.FIRMAADI'), JSON_VALUE(p_bilgiler, '$.FIRMAKISAADI'),
         JSON_VALUE(p_bilgiler, '$.FIRMASLOGANI'), JSON_VALUE(p_bilgiler, '$.FIRMATANITIMI'),
         JSON_VALUE(p_bilgiler, '$.YETKILI1'), JSON_VALUE(p_bilgiler, '$.CEPNO1'),
         JSON_VALUE(p_bilgiler, '$.YETKILI2'), JSON_VALUE(p_bilgiler, '$.CEPNO2'),
         JSON_VALUE(p_bilgiler, '$.YETKILI3'), JSON_VALUE(p_bilgiler, '$.CEPNO3'),
         JSON_VALUE(p_bilgiler, '$.TCKIMLIKNO'), JSON_VALUE(p_bilgiler, '$.TEL1'),
         JSON_VALUE(p_bilgiler, '$.TEL2'), JSON_VALUE(p_bilgiler, '$.FAX'),
         JSON_VALUE(p_bilgiler, '$.CEPNO'), JSON_VALUE(p_bilgiler, '$.VDAIRESI'),
         JSON_VALUE(p_bilgiler, '$.VNO'), JSON_VALUE(p_bilgiler, '$.WEB'),
         JSON_VALUE(p_bilgiler, '$.ADRES'), JSON_VALUE(p_bilgiler, '$.SEMT'),
         JSON_VALUE(p_bilgiler, '$.IL'), JSON_VALUE(p_bilgiler, '$.ILCE'),
         JSON_VALUE(p_bilgiler, '$.ULKE'));
     SET v_kayitno = LAST_INSERT_ID();
     SET v_kod = CAST(v_kayitno AS CHAR);
     -- The new company code must not reach rows that exist already (an older database's, or
     -- another program's): nobody may inherit them by registering.
     IF EXISTS (SELECT 1 FROM `{B}`.`ARACLAR` WHERE `SIRKETKODU` = v_kod)
        OR EXISTS (SELECT 1 FROM `{B}`.`RESIMLER` WHERE `SIRKETKODU` = v_kod)
        OR EXISTS (SELECT 1 FROM `{B}`.`ARACGECMISI` WHERE `SIRKETKODU` = v_kod)
        OR EXISTS (SELECT 1 FROM `{B}`.`KULLANICILAR`
                    WHERE `SIRKETKODU` = v_kod AND `KAYITNO` <> v_kayitno)
        OR EXISTS (SELECT 1 FROM `{B}`.`UYEHESAPLARI` WHERE `SIRKETKODU` = v_kod) THEN
       ROLLBACK;
       INSERT INTO `{B}`.`UYEKAYITSORUNLARI` (`UYENO`, `EMAIL`, `ACIKLAMA`)
         VALUES (v_kayitno, p_email,
                 'Yeni üyenin şirket kodu başka kayıtlarda kullanılıyor; kayıt yapılmadı.');
       COMMIT;
       SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'SIRKET_KODU_DOLU';
     END IF;
     UPDATE `{B}`.`KULLANICILAR` SET `SIRKETKODU` = v_kod, `KULLANICIKODU` = v_kod,
            `USERKOD` = v_kod WHERE `KAYITNO` = v_kayitno;
     INSERT INTO `{B}`.`UYEHESAPLARI` (`HESAP`, `KAYITNO`, `SIRKETKODU`, `TUZ`, `DENEME`)
       VALUES (CONCAT('u', v_kayitno), v_kayitno, v_kod, p_tuz, p_deneme);
     COMMIT;
     SET v_yeni = TRUE;
   ELSE
     COMMIT;
   END IF;
   IF v_tamam = 0 THEN
     UPDATE `{B}`.`UYEHESAPLARI` SET `TUZ` = p_tuz WHERE `KAYITNO` = v_kayitno;
     EXECUTE IMMEDIATE CONCAT('CREATE USER IF NOT EXISTS ''u', v_kayitno,
         '''@''{H}'' IDENTIFIED VIA ed25519 USING ', QUOTE(p_anahtar));
     EXECUTE IMMEDIATE CONCAT('ALTER USER ''u', v_kayitno,
         '''@''{H}'' IDENTIFIED VIA ed25519 USING ', QUOTE(p_anahtar));
     CALL `{M}`.`UYE_YETKILERI_VER`(CONCAT('u', v_kayitno));
     UPDATE `{B}`.`UYEHESAPLARI` SET `TAMAM` = 1 WHERE `KAYITNO` = v_kayitno;
     COMMIT;
   END IF;
   SELECT v_kayitno AS `KAYITNO`, CONCAT('u', v_kayitno) AS `HESAP`;
 END";
EXECUTE IMMEDIATE @galvora_sql;

-- The accounts of the members with an e-mail address, compared in the column's collation as
-- at sign-in; an older database may hold an address more than once (oldest first). HAZIR says
-- whether the account has been made; TUZ and ONCEKITUZ are what the program derives its key
-- with; GECICI, that the member must change a one-time password.
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`UYE_HESAPLARI`(IN p_email VARCHAR(100))
   READS SQL DATA SQL SECURITY DEFINER
   SELECT CONCAT('u', k.`KAYITNO`) AS `HESAP`, k.`KAYITNO`,
          COALESCE(h.`TAMAM`, 0) AS `HAZIR`, h.`TUZ`, h.`ONCEKITUZ`,
          COALESCE(h.`GECICI`, 0) AS `GECICI`
     FROM `{B}`.`KULLANICILAR` k
     LEFT JOIN `{B}`.`UYEHESAPLARI` h ON h.`KAYITNO` = k.`KAYITNO`
    WHERE k.`EMAIL` = p_email AND COALESCE(p_email, '') <> ''
    ORDER BY k.`KAYITNO`";
EXECUTE IMMEDIATE @galvora_sql;

-- For a registration whose answer was lost: did one with this address and attempt token land,
-- under which number, and is its account made (TAMAM 0: call UYE_KAYDET again to complete it).
-- The token is the program's random value for that attempt, never anything of the password.
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`UYE_KAYIT_SONUCU`(IN p_email VARCHAR(100),
     IN p_deneme VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin)
   READS SQL DATA SQL SECURITY DEFINER
   SELECT h.`KAYITNO`, h.`HESAP`, h.`TAMAM` FROM `{B}`.`UYEHESAPLARI` h
     JOIN `{B}`.`KULLANICILAR` k ON k.`KAYITNO` = h.`KAYITNO`
    WHERE k.`EMAIL` = p_email AND h.`DENEME` = p_deneme AND CHAR_LENGTH(p_deneme) = 43
    ORDER BY h.`KAYITNO`";
EXECUTE IMMEDIATE @galvora_sql;

-- For administrators: gives an existing member its account with a one-time password, which the
-- program makes the member change at its next sign-in. p_anahtar is the password's key as the
-- galvora-account-key tool prints it.
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`UYE_HESABI_KUR`(IN p_kayitno INT,
     IN p_anahtar VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin)
   MODIFIES SQL DATA SQL SECURITY DEFINER
 BEGIN
   DECLARE v_sirket VARCHAR(20);
   DECLARE v_hesap TEXT DEFAULT CONCAT('''u', p_kayitno, '''@''{H}''');
   IF COALESCE(CHAR_LENGTH(p_anahtar), 0) <> 43 OR NOT p_anahtar REGEXP '^[A-Za-z0-9+/]+$' THEN
     SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'GECERSIZ_ANAHTAR';
   END IF;
   SET v_sirket = (SELECT `SIRKETKODU` FROM `{B}`.`KULLANICILAR` WHERE `KAYITNO` = p_kayitno);
   IF COALESCE(v_sirket, '') = '' THEN
     SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'UYE_YOK';
   END IF;
   INSERT INTO `{B}`.`UYEHESAPLARI` (`HESAP`, `KAYITNO`, `SIRKETKODU`, `GECICI`)
     VALUES (CONCAT('u', p_kayitno), p_kayitno, v_sirket, 1)
     ON DUPLICATE KEY UPDATE `SIRKETKODU` = VALUES(`SIRKETKODU`), `TUZ` = NULL,
                             `ONCEKITUZ` = NULL, `GECICI` = 1;
   EXECUTE IMMEDIATE CONCAT('CREATE USER IF NOT EXISTS ', v_hesap,
                            ' IDENTIFIED VIA ed25519 USING ', QUOTE(p_anahtar));
   EXECUTE IMMEDIATE CONCAT('ALTER USER ', v_hesap, ' IDENTIFIED VIA ed25519 USING ',
                            QUOTE(p_anahtar));
   CALL `{M}`.`UYE_YETKILERI_VER`(CONCAT('u', p_kayitno));
   UPDATE `{B}`.`UYEHESAPLARI` SET `TAMAM` = 1 WHERE `KAYITNO` = p_kayitno;
 END";
EXECUTE IMMEDIATE @galvora_sql;

-- For administrators, once, when an older database moves over: every member without an account
-- whose stored password is still the password itself gets its account here, keyed by the
-- server from that password, so that no window is left open; the program moves the key to a
-- salted one at the member's next sign-in. Answers the members it could not set up (their
-- stored password is a hash the server cannot check): give those a one-time password with
-- UYE_HESABI_KUR.
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`ESKI_UYELERI_TASI`()
   MODIFIES SQL DATA SQL SECURITY DEFINER
 BEGIN
   FOR k IN (SELECT u.`KAYITNO`, u.`SIRKETKODU`, u.`SIFRE` FROM `{B}`.`KULLANICILAR` u
              WHERE COALESCE(u.`SIRKETKODU`, '') <> '' AND COALESCE(u.`SIFRE`, '') <> ''
                AND u.`SIFRE` NOT LIKE '$argon2%'
                AND NOT EXISTS (SELECT 1 FROM `{B}`.`UYEHESAPLARI` h
                                 WHERE h.`KAYITNO` = u.`KAYITNO` AND h.`TAMAM` = 1)) DO
     INSERT INTO `{B}`.`UYEHESAPLARI` (`HESAP`, `KAYITNO`, `SIRKETKODU`)
       VALUES (CONCAT('u', k.`KAYITNO`), k.`KAYITNO`, k.`SIRKETKODU`)
       ON DUPLICATE KEY UPDATE `SIRKETKODU` = VALUES(`SIRKETKODU`), `TUZ` = NULL,
                               `ONCEKITUZ` = NULL, `GECICI` = 0;
     EXECUTE IMMEDIATE CONCAT('CREATE OR REPLACE USER ''u', k.`KAYITNO`,
                              '''@''{H}'' IDENTIFIED VIA ed25519 USING PASSWORD(',
                              QUOTE(k.`SIFRE`), ')');
     CALL `{M}`.`UYE_YETKILERI_VER`(CONCAT('u', k.`KAYITNO`));
     UPDATE `{B}`.`UYEHESAPLARI` SET `TAMAM` = 1 WHERE `KAYITNO` = k.`KAYITNO`;
   END FOR;
   SELECT u.`KAYITNO`, u.`EMAIL`, u.`FIRMAADI` FROM `{B}`.`KULLANICILAR` u
    WHERE COALESCE(u.`SIRKETKODU`, '') <> ''
      AND NOT EXISTS (SELECT 1 FROM `{B}`.`UYEHESAPLARI` h
                       WHERE h.`KAYITNO` = u.`KAYITNO` AND h.`TAMAM` = 1)
    ORDER BY u.`KAYITNO`;
 END";
EXECUTE IMMEDIATE @galvora_sql;

-- The older program's shared account no longer moves members: nothing hands out a stored
-- password, and no account is made without proof of the member's password.
EXECUTE galvora_fill USING "DROP PROCEDURE IF EXISTS `{M}`.`ESKI_UYE_SIFRESI`";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "DROP PROCEDURE IF EXISTS `{M}`.`ESKI_UYE_HESABI_KUR`";
EXECUTE IMMEDIATE @galvora_sql;

-- The registration account, shared by every installation: it runs the registration routines
-- and reads nothing. Created locked without a password; the operator gives it one (README).
-- Its links are few and short: a limit of its own, so that its password cannot fill the
-- server's connections.
EXECUTE galvora_fill USING "CREATE USER IF NOT EXISTS 'galvora_kayit'@'{H}' ACCOUNT LOCK";
EXECUTE IMMEDIATE @galvora_sql;
SET @galvora_sql = CONCAT("ALTER USER 'galvora_kayit'@'", @galvora_h,
                          "' WITH MAX_USER_CONNECTIONS ", @galvora_kc,
                          " MAX_CONNECTIONS_PER_HOUR ", @galvora_kh,
                          " MAX_STATEMENT_TIME ", @galvora_t);
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
  "GRANT EXECUTE ON PROCEDURE `{M}`.`UYE_KAYDET` TO 'galvora_kayit'@'{H}'";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
  "GRANT EXECUTE ON PROCEDURE `{M}`.`UYE_HESAPLARI` TO 'galvora_kayit'@'{H}'";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
  "GRANT EXECUTE ON PROCEDURE `{M}`.`UYE_KAYIT_SONUCU` TO 'galvora_kayit'@'{H}'";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
  "GRANT EXECUTE ON FUNCTION `{M}`.`SONRAKI_UYE_NO` TO 'galvora_kayit'@'{H}'";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
  "GRANT EXECUTE ON FUNCTION `{M}`.`SEMA_SURUMU` TO 'galvora_kayit'@'{H}'";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
  "GRANT EXECUTE ON FUNCTION `{M}`.`ARAC_GECMISI_UYUMLU` TO 'galvora_kayit'@'{H}'";
EXECUTE IMMEDIATE @galvora_sql;

-- The watchman: a session can lift its own statement limit, so the server's event scheduler
-- ends, every second, a member's or the registration account's statement that ran past the
-- limit, and the link of a member whose open transaction has kept another link waiting for a
-- lock longer than allowed (its transaction is rolled back). It also makes the history trigger
-- again when an administrator changed the vehicle table's columns (waiting at most a second
-- for the table, so that nobody waits behind it for long; it tries again a second later). Its
-- account is locked; it may see and end other sessions, read the accounts' table and run those
-- two routines of db/upgrade.sql, nothing else.
EXECUTE galvora_fill USING "CREATE USER IF NOT EXISTS {W} ACCOUNT LOCK";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "ALTER USER {W} ACCOUNT LOCK";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT PROCESS, CONNECTION ADMIN ON *.* TO {W}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT SELECT ON `{B}`.`UYEHESAPLARI` TO {W}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT EXECUTE ON FUNCTION `{B}`.`ARAC_GECMISI_UYUMLU` TO {W}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT EXECUTE ON PROCEDURE `{B}`.`ARAC_GECMISI_KUR` TO {W}";
EXECUTE IMMEDIATE @galvora_sql;
-- The definer of an event needs that right on the event's schema.
EXECUTE galvora_fill USING "GRANT EVENT ON `{B}`.* TO {W}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "DROP EVENT IF EXISTS `{M}`.`UYE_BEKCISI`";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {W} EVENT `{B}`.`UYE_BEKCISI` ON SCHEDULE EVERY 1 SECOND
   ON COMPLETION PRESERVE ENABLE DO
 BEGIN
   DECLARE CONTINUE HANDLER FOR SQLEXCEPTION BEGIN END;
   FOR p IN (SELECT l.`ID` FROM information_schema.PROCESSLIST l
              WHERE l.`COMMAND` = 'Query' AND l.`TIME_MS` > {T} * 1000 + 500
                AND (l.`USER` = 'galvora_kayit'
                     OR EXISTS (SELECT 1 FROM `{B}`.`UYEHESAPLARI` h
                                 WHERE h.`HESAP` = CONVERT(l.`USER` USING ascii)))) DO
     EXECUTE IMMEDIATE CONCAT('KILL QUERY ', p.`ID`);
   END FOR;
   FOR p IN (SELECT DISTINCT b.`trx_mysql_thread_id` AS `ID`
               FROM information_schema.INNODB_LOCK_WAITS w
               JOIN information_schema.INNODB_TRX b ON b.`trx_id` = w.`blocking_trx_id`
               JOIN information_schema.INNODB_TRX r ON r.`trx_id` = w.`requesting_trx_id`
               JOIN information_schema.PROCESSLIST l ON l.`ID` = b.`trx_mysql_thread_id`
              WHERE r.`trx_wait_started` <= NOW() - INTERVAL {L} SECOND
                AND EXISTS (SELECT 1 FROM `{B}`.`UYEHESAPLARI` h
                             WHERE h.`HESAP` = CONVERT(l.`USER` USING ascii))) DO
     EXECUTE IMMEDIATE CONCAT('KILL CONNECTION ', p.`ID`);
   END FOR;
   IF NOT `{B}`.`ARAC_GECMISI_UYUMLU`() THEN
     CALL `{B}`.`ARAC_GECMISI_KUR`(1);
   END IF;
 END";
EXECUTE IMMEDIATE @galvora_sql;
SET @galvora_sql = IF(@@global.event_scheduler = 'ON', 'DO 0', 'SET GLOBAL event_scheduler = ON');
EXECUTE IMMEDIATE @galvora_sql;

-- Members registered before this run get the rights and limits of this run.
EXECUTE galvora_fill USING
"BEGIN NOT ATOMIC
   FOR h IN (SELECT `HESAP` FROM `{B}`.`UYEHESAPLARI` WHERE `TAMAM` = 1) DO
     CALL `{M}`.`UYE_YETKILERI_VER`(h.`HESAP`);
   END FOR;
 END";
EXECUTE IMMEDIATE @galvora_sql;

EXECUTE galvora_fill USING "ALTER DATABASE `{M}` COMMENT 'galvora'";
EXECUTE IMMEDIATE @galvora_sql;

DEALLOCATE PREPARE galvora_fill;
