-- Keeps the members apart on the server: a member schema of definer views named like the
-- tables the program uses, an account per member (ed25519) that reaches only its own rows, a
-- registration account that may only run the registration routines, and a locked account that
-- owns the views and routines. Run it inside the base database as an administrator, after
-- db/upgrade.sql (and again after every later upgrade: the views take the tables' columns as
-- they are when it runs). Every step is idempotent. Settings, all optional:
--
--   @galvora_members                   the member schema          base name + '_uye'
--   @galvora_member_host               host part of the accounts  '%'
--   @galvora_member_connections        links per member account   12 (3 copies x 4 links)
--   @galvora_registrations_per_minute  new members a minute       20 (server-wide)
--   @galvora_shared_account            the older program's shared none; e.g. "'wmyeogn5'@'%'"
--                                      account: it may move members without an account yet
--                                      to accounts of their own (ESKI_UYE_*)
--
--   mariadb --host=db.example.com --user=admin -p vistakodata < db/members.sql
--   mariadb --host=db.example.com --user=admin -p \
--     --init-command="SET @galvora_member_connections = 16" vistakodata < db/members.sql
--
-- Account names are server-wide: one Galvora database per server.

SET SESSION sql_mode = 'STRICT_TRANS_TABLES,STRICT_ALL_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';

SET @galvora_b = DATABASE();
SET @galvora_m = COALESCE(@galvora_members, CONCAT(DATABASE(), '_uye'));
SET @galvora_h = COALESCE(@galvora_member_host, '%');
SET @galvora_c = CAST(COALESCE(@galvora_member_connections, 12) AS UNSIGNED);
SET @galvora_r = CAST(COALESCE(@galvora_registrations_per_minute, 20) AS UNSIGNED);
SET @galvora_d = "'galvora_tanimlayici'@'localhost'";
SET @galvora_s = @galvora_shared_account;

-- Names go into statement text: only plain ones. A member's views filter on the name the
-- client signed in with; an anonymous account would let anybody sign in under a member's name.
EXECUTE IMMEDIATE IF(
  @galvora_b REGEXP '^[A-Za-z0-9_]+$' AND @galvora_m REGEXP '^[A-Za-z0-9_]+$'
    AND @galvora_m <> @galvora_b AND @galvora_h REGEXP '^[A-Za-z0-9_.%:-]+$'
    AND @galvora_c > 0 AND @galvora_r > 0
    AND (@galvora_s IS NULL OR @galvora_s REGEXP "^'[A-Za-z0-9_]+'@'[A-Za-z0-9_.%:-]+'$"),
  'DO 0',
  "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'members.sql: run it inside the base database; schema names must be plain, the host and the shared account plain, the numbers positive'");
-- A grant to an account that does not exist would create it, without a password.
SET @galvora_sql = IF(
  @galvora_s IS NOT NULL AND NOT EXISTS(
    SELECT 1 FROM mysql.global_priv
     WHERE CONCAT(QUOTE(`User`), '@', QUOTE(`Host`)) = CONVERT(@galvora_s USING utf8mb3)),
  "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'members.sql: the shared account does not exist'",
  'DO 0');
EXECUTE IMMEDIATE @galvora_sql;
SET @galvora_sql = IF(
  EXISTS(SELECT 1 FROM mysql.global_priv WHERE `User` = ''),
  "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'members.sql: drop the anonymous accounts first (DROP USER ''''@''localhost'' ...)'",
  'DO 0');
EXECUTE IMMEDIATE @galvora_sql;

SET @galvora_sql = IF(
  EXISTS(SELECT 1 FROM information_schema.PLUGINS
          WHERE PLUGIN_NAME = 'ed25519' AND PLUGIN_STATUS = 'ACTIVE'),
  'DO 0', "INSTALL SONAME 'auth_ed25519'");
EXECUTE IMMEDIATE @galvora_sql;

-- Which account belongs to which member. Filled by the registration routine; a row is a
-- registration whose account may still be missing until TAMAM is 1. ANAHTAR is the key the
-- account was created with, so that the same registrant can complete a registration cut short.
CREATE TABLE IF NOT EXISTS `UYEHESAPLARI` (
  `HESAP` VARCHAR(32) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  `KAYITNO` INT NOT NULL,
  `SIRKETKODU` VARCHAR(20) NOT NULL,
  `ANAHTAR` VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NULL,
  `TAMAM` TINYINT NOT NULL DEFAULT 0,
  `KAYITZAMANI` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (`HESAP`),
  UNIQUE KEY `UX_UYEHESAPLARI_KAYITNO` (`KAYITNO`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- How many new members the registration account may add in one minute, server-wide.
CREATE TABLE IF NOT EXISTS `UYEKAYITHIZI` (
  `KIMLIK` TINYINT NOT NULL,
  `SINIR` INT NOT NULL,
  `PENCERE` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  `SAYI` INT NOT NULL DEFAULT 0,
  PRIMARY KEY (`KIMLIK`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
INSERT INTO `UYEKAYITHIZI` (`KIMLIK`, `SINIR`) VALUES (1, @galvora_r)
  ON DUPLICATE KEY UPDATE `SINIR` = VALUES(`SINIR`);

-- The member schema compares e-mail addresses in the collation of the member table's column.
SELECT COLLATION_NAME INTO @galvora_collation FROM information_schema.COLUMNS
 WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'KULLANICILAR' AND COLUMN_NAME = 'EMAIL';
EXECUTE IMMEDIATE CONCAT('CREATE DATABASE IF NOT EXISTS `', @galvora_m, '` COLLATE ',
                         @galvora_collation);
EXECUTE IMMEDIATE CONCAT('ALTER DATABASE `', @galvora_m, '` COLLATE ', @galvora_collation);

-- The company of the connecting member account while the member is active: the filter of every
-- view of a member's rows ({F} in the templates below). The subquery is uncorrelated: the server
-- works it out once per statement, and the views stay updatable.
SET @galvora_f = "(SELECT h.`SIRKETKODU` FROM `{B}`.`UYEHESAPLARI` h
                     JOIN `{B}`.`KULLANICILAR` k ON k.`KAYITNO` = h.`KAYITNO`
                    WHERE h.`HESAP` = SUBSTRING_INDEX(USER(), '@', 1) AND k.`DURUM` = 'A')";

-- Fills in the names of a statement template and leaves it in @galvora_sql.
PREPARE galvora_fill FROM
"SELECT REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(?, '{F}', @galvora_f),
                                                                '{B}', @galvora_b),
                                                        '{M}', @galvora_m),
                                                '{H}', @galvora_h), '{C}', @galvora_c),
                               '{D}', @galvora_d), '{S}', COALESCE(@galvora_s, ''))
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
EXECUTE galvora_fill USING "GRANT SELECT, INSERT, UPDATE ON `{B}`.`KULLANICILAR` TO {D}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT SELECT, INSERT, UPDATE ON `{B}`.`UYEHESAPLARI` TO {D}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT SELECT, UPDATE ON `{B}`.`UYEKAYITHIZI` TO {D}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT SELECT, INSERT ON `{B}`.`ARACGECMISI` TO {D}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT SELECT ON `{B}`.`SEMASURUMU` TO {D}";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
  "GRANT SELECT, INSERT, UPDATE, DELETE, EXECUTE ON `{M}`.* TO {D} WITH GRANT OPTION";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING "GRANT CREATE USER ON *.* TO {D}";
EXECUTE IMMEDIATE @galvora_sql;

-- The views: a member's vehicles and pictures while its status is active, and its own member
-- row always (so that the sign-in can tell why it is refused). The subquery is uncorrelated:
-- the server works it out once per statement, and the views stay updatable. The check option
-- refuses a row written with another company's code. The vehicles' view names their version
-- (invisible on the table), which the program's saves check.
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} SQL SECURITY DEFINER VIEW `{M}`.`ARACLAR` AS
   SELECT *, `SURUM` FROM `{B}`.`ARACLAR`
    WHERE `SIRKETKODU` = {F}
   WITH CASCADED CHECK OPTION";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} SQL SECURITY DEFINER VIEW `{M}`.`RESIMLER` AS
   SELECT * FROM `{B}`.`RESIMLER`
    WHERE `SIRKETKODU` = {F}
   WITH CASCADED CHECK OPTION";
EXECUTE IMMEDIATE @galvora_sql;
-- The vehicles' change history: a member reads and adds its own company's rows only.
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} SQL SECURITY DEFINER VIEW `{M}`.`ARACGECMISI` AS
   SELECT * FROM `{B}`.`ARACGECMISI`
    WHERE `SIRKETKODU` = {F}
   WITH CASCADED CHECK OPTION";
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} SQL SECURITY DEFINER VIEW `{M}`.`KULLANICILAR` AS
   SELECT * FROM `{B}`.`KULLANICILAR`
    WHERE `KAYITNO` = (SELECT h.`KAYITNO` FROM `{B}`.`UYEHESAPLARI` h
                        WHERE h.`HESAP` = SUBSTRING_INDEX(USER(), '@', 1))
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

-- The brands of every company with their counts (the finder's all-companies list), for an
-- active member only.
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`TUM_SIRKETLER_MARKALARI`()
   READS SQL DATA SQL SECURITY DEFINER
   SELECT a.`MARKASI`, COUNT(*) AS `ADET` FROM `{B}`.`ARACLAR` a
    WHERE EXISTS (SELECT 1 FROM `{B}`.`UYEHESAPLARI` h
                    JOIN `{B}`.`KULLANICILAR` k ON k.`KAYITNO` = h.`KAYITNO`
                   WHERE h.`HESAP` = SUBSTRING_INDEX(USER(), '@', 1) AND k.`DURUM` = 'A')
    GROUP BY a.`MARKASI`";
EXECUTE IMMEDIATE @galvora_sql;

-- A member account's connection limit and rights: the views, never the base tables, and of its
-- own row only what a member may change (not the status, sector, registration date or codes).
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`UYE_YETKILERI_VER`(IN p_hesap VARCHAR(32))
   MODIFIES SQL DATA SQL SECURITY DEFINER
 BEGIN
   DECLARE v_hesap TEXT DEFAULT CONCAT(QUOTE(p_hesap), '@''{H}''');
   EXECUTE IMMEDIATE CONCAT('ALTER USER ', v_hesap, ' WITH MAX_USER_CONNECTIONS {C}');
   EXECUTE IMMEDIATE CONCAT('GRANT SELECT, INSERT, UPDATE, DELETE ON `{M}`.`ARACLAR` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT SELECT, INSERT, UPDATE, DELETE ON `{M}`.`RESIMLER` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT SELECT, INSERT ON `{M}`.`ARACGECMISI` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT SELECT, UPDATE (`FIRMAADI`, `FIRMAKISAADI`, `FIRMASLOGANI`, ',
     '`FIRMATANITIMI`, `YETKILI1`, `CEPNO1`, `YETKILI2`, `CEPNO2`, `YETKILI3`, `CEPNO3`, ',
     '`TCKIMLIKNO`, `TEL1`, `TEL2`, `FAX`, `CEPNO`, `EMAIL`, `SIFRE`, `VDAIRESI`, `VNO`, `WEB`, ',
     '`ADRES`, `SEMT`, `IL`, `ILCE`, `ULKE`) ON `{M}`.`KULLANICILAR` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT EXECUTE ON FUNCTION `{M}`.`SONRAKI_ARAC_NO` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT EXECUTE ON FUNCTION `{M}`.`SONRAKI_RESIM_NO` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT EXECUTE ON FUNCTION `{M}`.`SONRAKI_UYE_NO` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT EXECUTE ON FUNCTION `{M}`.`SEMA_SURUMU` TO ', v_hesap);
   EXECUTE IMMEDIATE CONCAT('GRANT EXECUTE ON PROCEDURE `{M}`.`TUM_SIRKETLER_MARKALARI` TO ',
                            v_hesap);
 END";
EXECUTE IMMEDIATE @galvora_sql;

-- Registers a member: its row (codes = its record number, status active, sector GALVORA,
-- registered today; the other columns from the JSON object p_bilgiler) and its account with
-- the ed25519 key p_anahtar, which the program computed from the password (no password reaches
-- the server). The row and the account cannot share a transaction (account statements commit
-- on their own): the row and its account entry commit first, then the account is made. The
-- same e-mail and key again completes a registration cut short, or answers a completed one
-- again, instead of failing as a taken address. Answers KAYITNO and HESAP.
-- Errors: 1062 on UX_KULLANICILAR_EMAILTEKIL for an address in use; 1644 'KAYIT_SINIRI' when
-- too many members were added this minute; 1644 'GECERSIZ_KAYIT' for an empty address or a
-- malformed key.
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`UYE_KAYDET`(IN p_email VARCHAR(100),
     IN p_sifre VARCHAR(255), IN p_anahtar VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin, IN p_bilgiler LONGTEXT)
   MODIFIES SQL DATA SQL SECURITY DEFINER
 BEGIN
   DECLARE v_kayitno INT DEFAULT NULL;
   DECLARE v_sinir INT;
   DECLARE v_pencere DATETIME;
   DECLARE v_sayi INT;
   DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
   IF COALESCE(p_email, '') = '' OR p_anahtar IS NULL
      OR NOT p_anahtar REGEXP '^[A-Za-z0-9+/]{43}$'
      OR (p_bilgiler IS NOT NULL AND NOT JSON_VALID(p_bilgiler)) THEN
     SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'GECERSIZ_KAYIT';
   END IF;
   START TRANSACTION;
   SET v_kayitno = (SELECT MAX(h.`KAYITNO`) FROM `{B}`.`UYEHESAPLARI` h
                      JOIN `{B}`.`KULLANICILAR` k ON k.`KAYITNO` = h.`KAYITNO`
                     WHERE k.`EMAIL` = p_email AND h.`ANAHTAR` = p_anahtar);
   IF v_kayitno IS NULL THEN
     SELECT `SINIR`, `PENCERE`, `SAYI` INTO v_sinir, v_pencere, v_sayi
       FROM `{B}`.`UYEKAYITHIZI` WHERE `KIMLIK` = 1 FOR UPDATE;
     IF v_pencere <= NOW() - INTERVAL 1 MINUTE THEN
       UPDATE `{B}`.`UYEKAYITHIZI` SET `PENCERE` = NOW(), `SAYI` = 1 WHERE `KIMLIK` = 1;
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
     UPDATE `{B}`.`KULLANICILAR` SET `SIRKETKODU` = v_kayitno, `KULLANICIKODU` = v_kayitno,
            `USERKOD` = v_kayitno WHERE `KAYITNO` = v_kayitno;
     INSERT INTO `{B}`.`UYEHESAPLARI` (`HESAP`, `KAYITNO`, `SIRKETKODU`, `ANAHTAR`)
       VALUES (CONCAT('u', v_kayitno), v_kayitno, v_kayitno, p_anahtar);
   END IF;
   COMMIT;
   EXECUTE IMMEDIATE CONCAT('CREATE USER IF NOT EXISTS ''u', v_kayitno,
       '''@''{H}'' IDENTIFIED VIA ed25519 USING ', QUOTE(p_anahtar));
   CALL `{M}`.`UYE_YETKILERI_VER`(CONCAT('u', v_kayitno));
   UPDATE `{B}`.`UYEHESAPLARI` SET `TAMAM` = 1 WHERE `KAYITNO` = v_kayitno;
   SELECT v_kayitno AS `KAYITNO`, CONCAT('u', v_kayitno) AS `HESAP`;
 END";
EXECUTE IMMEDIATE @galvora_sql;

-- The accounts of the members with an e-mail address, compared in the column's collation as
-- at sign-in; an older database may hold an address more than once (oldest first). HAZIR says
-- whether the account has been made.
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`UYE_HESAPLARI`(IN p_email VARCHAR(100))
   READS SQL DATA SQL SECURITY DEFINER
   SELECT CONCAT('u', k.`KAYITNO`) AS `HESAP`, k.`KAYITNO`,
          COALESCE(h.`TAMAM`, 0) AS `HAZIR`
     FROM `{B}`.`KULLANICILAR` k
     LEFT JOIN `{B}`.`UYEHESAPLARI` h ON h.`KAYITNO` = k.`KAYITNO`
    WHERE k.`EMAIL` = p_email AND COALESCE(p_email, '') <> ''
    ORDER BY k.`KAYITNO`";
EXECUTE IMMEDIATE @galvora_sql;

-- For a registration whose answer was lost: did one with this address and key land, under
-- which number, and is its account made (TAMAM 0: call UYE_KAYDET again to complete it).
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`UYE_KAYIT_SONUCU`(IN p_email VARCHAR(100),
     IN p_anahtar VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin)
   READS SQL DATA SQL SECURITY DEFINER
   SELECT h.`KAYITNO`, h.`HESAP`, h.`TAMAM` FROM `{B}`.`UYEHESAPLARI` h
     JOIN `{B}`.`KULLANICILAR` k ON k.`KAYITNO` = h.`KAYITNO`
    WHERE k.`EMAIL` = p_email AND h.`ANAHTAR` = p_anahtar
    ORDER BY h.`KAYITNO`";
EXECUTE IMMEDIATE @galvora_sql;

-- For administrators: gives an existing member its account (or a new key for it), e.g. for a
-- member of an older database who never signed in since the upgrade.
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`UYE_HESABI_KUR`(IN p_kayitno INT,
     IN p_anahtar VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin)
   MODIFIES SQL DATA SQL SECURITY DEFINER
 BEGIN
   DECLARE v_sirket VARCHAR(20);
   DECLARE v_hesap TEXT DEFAULT CONCAT('''u', p_kayitno, '''@''{H}''');
   IF p_anahtar IS NULL OR NOT p_anahtar REGEXP '^[A-Za-z0-9+/]{43}$' THEN
     SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'GECERSIZ_ANAHTAR';
   END IF;
   SET v_sirket = (SELECT `SIRKETKODU` FROM `{B}`.`KULLANICILAR` WHERE `KAYITNO` = p_kayitno);
   IF COALESCE(v_sirket, '') = '' THEN
     SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'UYE_YOK';
   END IF;
   INSERT INTO `{B}`.`UYEHESAPLARI` (`HESAP`, `KAYITNO`, `SIRKETKODU`, `ANAHTAR`)
     VALUES (CONCAT('u', p_kayitno), p_kayitno, v_sirket, p_anahtar)
     ON DUPLICATE KEY UPDATE `SIRKETKODU` = VALUES(`SIRKETKODU`), `ANAHTAR` = VALUES(`ANAHTAR`);
   EXECUTE IMMEDIATE CONCAT('CREATE USER IF NOT EXISTS ', v_hesap,
                            ' IDENTIFIED VIA ed25519 USING ', QUOTE(p_anahtar));
   EXECUTE IMMEDIATE CONCAT('ALTER USER ', v_hesap, ' IDENTIFIED VIA ed25519 USING ',
                            QUOTE(p_anahtar));
   CALL `{M}`.`UYE_YETKILERI_VER`(CONCAT('u', p_kayitno));
   UPDATE `{B}`.`UYEHESAPLARI` SET `TAMAM` = 1 WHERE `KAYITNO` = p_kayitno;
 END";
EXECUTE IMMEDIATE @galvora_sql;

-- For the older program's shared account: a member of an older database who has no account of
-- its own yet (none made, or a registration cut short) shows its stored password, so that the
-- program can check the one typed at sign-in; no row once the member has its account.
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`ESKI_UYE_SIFRESI`(IN p_kayitno INT)
   READS SQL DATA SQL SECURITY DEFINER
   SELECT k.`SIFRE` FROM `{B}`.`KULLANICILAR` k
    WHERE k.`KAYITNO` = p_kayitno
      AND NOT EXISTS (SELECT 1 FROM `{B}`.`UYEHESAPLARI` h
                       WHERE h.`KAYITNO` = k.`KAYITNO` AND h.`TAMAM` = 1)";
EXECUTE IMMEDIATE @galvora_sql;

-- For the older program's shared account: gives such a member its account from the key of the
-- password just checked, as UYE_HESABI_KUR does, but never to a member who has one already (a
-- shared account must not take a member's account over). The member's row stays locked while
-- its account entry is checked and written (until the account statements commit), so that two
-- callers for one member take turns.
-- Errors (1644): 'GECERSIZ_ANAHTAR', 'UYE_YOK', 'HESAP_VAR'.
EXECUTE galvora_fill USING
"CREATE OR REPLACE DEFINER = {D} PROCEDURE `{M}`.`ESKI_UYE_HESABI_KUR`(IN p_kayitno INT,
     IN p_anahtar VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin)
   MODIFIES SQL DATA SQL SECURITY DEFINER
 BEGIN
   DECLARE v_sirket VARCHAR(20) DEFAULT NULL;
   DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
   IF p_anahtar IS NULL OR NOT p_anahtar REGEXP '^[A-Za-z0-9+/]{43}$' THEN
     SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'GECERSIZ_ANAHTAR';
   END IF;
   START TRANSACTION;
   SELECT `SIRKETKODU` INTO v_sirket FROM `{B}`.`KULLANICILAR`
    WHERE `KAYITNO` = p_kayitno FOR UPDATE;
   IF COALESCE(v_sirket, '') = '' THEN
     SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'UYE_YOK';
   END IF;
   IF EXISTS (SELECT 1 FROM `{B}`.`UYEHESAPLARI`
               WHERE `KAYITNO` = p_kayitno AND `TAMAM` = 1) THEN
     SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'HESAP_VAR';
   END IF;
   CALL `{M}`.`UYE_HESABI_KUR`(p_kayitno, p_anahtar);
 END";
EXECUTE IMMEDIATE @galvora_sql;

-- The shared account runs those two and nothing else of the member schema.
EXECUTE galvora_fill USING IF(@galvora_s IS NULL, 'DO 0',
  "GRANT EXECUTE ON PROCEDURE `{M}`.`ESKI_UYE_SIFRESI` TO {S}");
EXECUTE IMMEDIATE @galvora_sql;
EXECUTE galvora_fill USING IF(@galvora_s IS NULL, 'DO 0',
  "GRANT EXECUTE ON PROCEDURE `{M}`.`ESKI_UYE_HESABI_KUR` TO {S}");
EXECUTE IMMEDIATE @galvora_sql;

-- The registration account, shared by every installation: it runs the registration routines
-- and reads nothing. Created locked without a password; the operator gives it one (README).
EXECUTE galvora_fill USING "CREATE USER IF NOT EXISTS 'galvora_kayit'@'{H}' ACCOUNT LOCK";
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

-- Members registered before this run get the rights and connection limit of this run.
EXECUTE galvora_fill USING
"BEGIN NOT ATOMIC
   FOR h IN (SELECT `HESAP` FROM `{B}`.`UYEHESAPLARI` WHERE `TAMAM` = 1) DO
     CALL `{M}`.`UYE_YETKILERI_VER`(h.`HESAP`);
   END FOR;
 END";
EXECUTE IMMEDIATE @galvora_sql;

DEALLOCATE PREPARE galvora_fill;
