# Reference values for the nested random-effects regression (REGRESS;Stratum;Cluster;MLE):
# nlme's Oats (yield on nitro, plots = Variety within Block) and lme4's Pastes (strength on
# a constant, casks within batches), both by maximum likelihood. Each fit is polished by
# optim on the dense normal log-likelihood of the same model (started at the package's
# estimates, tight tolerance), so that the stored values are the maximum to many digits.
# Writes oats.csv, pastes.csv and nested_reference.txt. Run: Rscript make_nested_oracle.R
suppressMessages({ library(nlme); library(lme4) })

dense_fit <- function(y, X, stratum, cluster, start) {
  n <- length(y)
  Zs <- model.matrix(~ factor(stratum) - 1)
  Zc <- model.matrix(~ factor(cluster) - 1)
  negll <- function(p) {
    s2e <- exp(p[1]); s2v <- exp(p[2]); s2u <- exp(p[3])
    O <- s2e * diag(n) + s2v * Zc %*% t(Zc) + s2u * Zs %*% t(Zs)
    Oi <- solve(O)
    b <- solve(t(X) %*% Oi %*% X, t(X) %*% Oi %*% y)
    e <- y - X %*% b
    0.5 * (n * log(2 * pi) + as.numeric(determinant(O)$modulus) + sum(e * (Oi %*% e)))
  }
  # The score of the profile (b at its GLS value): 0.5 s2 [tr(Oi Z Z') - e'Oi Z Z' Oi e].
  score <- function(p) {
    s2 <- exp(p)
    O <- s2[1] * diag(n) + s2[2] * Zc %*% t(Zc) + s2[3] * Zs %*% t(Zs)
    Oi <- solve(O)
    b <- solve(t(X) %*% Oi %*% X, t(X) %*% Oi %*% y)
    r <- Oi %*% (y - X %*% b)
    sapply(1:3, function(k) {
      ZZ <- list(diag(n), Zc %*% t(Zc), Zs %*% t(Zs))[[k]]
      0.5 * s2[k] * (sum(Oi * ZZ) - sum(r * (ZZ %*% r)))
    })
  }
  o <- optim(log(start), negll, score, method = "BFGS",
             control = list(reltol = 1e-16, maxit = 1000))
  # Newton steps on the score with a difference Jacobian finish the root.
  par <- o$par
  for (it in 1:20) {
    g <- score(par)
    J <- sapply(1:3, function(k) { h <- 1e-5; e <- rep(0, 3); e[k] <- h
                                   (score(par + e) - score(par - e)) / (2 * h) })
    par <- par - solve(J, g)
  }
  cat("largest score at the optimum:", max(abs(score(par))), "\n")
  o$par <- par
  o$value <- negll(par)
  p <- exp(o$par)
  O <- p[1] * diag(n) + p[2] * Zc %*% t(Zc) + p[3] * Zs %*% t(Zs)
  Oi <- solve(O)
  V <- solve(t(X) %*% Oi %*% X)
  b <- V %*% t(X) %*% Oi %*% y
  list(logl = -o$value, comp = c(p[3], p[2], p[1]), b = as.numeric(b), V = V)
}

out <- c("# stratum variance s2u, cluster variance s2v, s2e; b; V by rows; logL")
put <- function(key, v) out <<- c(out, paste(key, paste(formatC(v, digits = 15, format = "g"),
                                                        collapse = " ")))

# Oats: blocks 1..6, plots numbered 1..18 within the sorted data.
d <- as.data.frame(Oats)
d$block <- as.integer(factor(d$Block, levels = c("I", "II", "III", "IV", "V", "VI")))
d$variety <- as.integer(factor(d$Variety))
d <- d[order(d$block, d$variety, d$nitro), ]
d$plot <- as.integer(factor(paste(d$block, d$variety), levels = unique(paste(d$block, d$variety))))
write.csv(d[, c("block", "plot", "variety", "nitro", "yield")], "oats.csv", row.names = TRUE)
m <- lme(yield ~ nitro, random = ~ 1 | Block / Variety, data = d, method = "ML")
vc <- as.numeric(VarCorr(m)[c(2, 4, 5), 1])
f <- dense_fit(d$yield, cbind(1, d$nitro), d$block, d$plot, c(vc[3], vc[2], vc[1]))
put("oats.package_logl", as.numeric(logLik(m)))
put("oats.package_comp", vc)
put("oats.logl", f$logl)
put("oats.comp", f$comp)
put("oats.b", f$b)
put("oats.V", t(f$V))

# Pastes: batches 1..10, casks 1..30 in sorted order.
p <- as.data.frame(Pastes)
p$batch <- as.integer(p$batch)
p$cask <- as.integer(factor(as.character(p$sample), levels = unique(as.character(p$sample))))
p <- p[order(p$batch, p$cask), ]
write.csv(p[, c("batch", "cask", "strength")], "pastes.csv", row.names = TRUE)
m2 <- lmer(strength ~ 1 + (1 | batch / cask), data = Pastes, REML = FALSE)
v2 <- as.data.frame(VarCorr(m2))$vcov
f2 <- dense_fit(p$strength, matrix(1, nrow(p), 1), p$batch, p$cask, c(v2[3], v2[1], v2[2]))
put("pastes.package_logl", as.numeric(logLik(m2)))
put("pastes.package_comp", c(v2[2], v2[1], v2[3]))
put("pastes.logl", f2$logl)
put("pastes.comp", f2$comp)
put("pastes.b", f2$b)
put("pastes.V", f2$V)
writeLines(out, "nested_reference.txt")
